import { useRef, useState } from 'react';
import { CheckCheck, Trash2, X } from 'lucide-react';
import { failureText, useTaskStore } from '../store';

export interface SelectionBarProps {
  /** The ticked ids that still name live tasks. */
  selectedIds: number[];
  selectableIds: number[];
  onChange: (ids: number[]) => void;
  onLeave: () => void;
}

const textButton = 'rounded-md px-2 py-0.5 transition-colors disabled:pointer-events-none disabled:opacity-40';

export function SelectionBar({ selectedIds, selectableIds, onChange, onLeave }: SelectionBarProps) {
  const batchToggle = useTaskStore((s) => s.batchToggle);
  const batchDelete = useTaskStore((s) => s.batchDelete);
  const showToast = useTaskStore((s) => s.showToast);
  const noneSelectable = selectableIds.length === 0;
  const noneSelected = selectedIds.length === 0;
  // One batch at a time: a second click while the first still writes would act
  // on the same tasks again (a repeating task would roll over twice).
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);

  const runBatch = async (action: (ids: number[]) => Promise<void>) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    try {
      await action([...selectedIds]);
      onChange([]);
    } catch (error) {
      showToast({ message: failureText(error) });
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  return (
    <div
      data-selection-bar=""
      className="mx-6 mb-1 flex items-center gap-1.5 rounded-lg border border-sky-200 bg-sky-50 px-3 py-1.5 text-[12.5px] text-slate-600"
    >
      <span className="mr-1" data-selected-count="">
        已选 {selectedIds.length} 项
      </span>
      <button
        type="button"
        title="选中当前视图的全部待办（子任务随父任务整体操作）"
        disabled={noneSelectable}
        className={`${textButton} hover:bg-sky-100`}
        onClick={() => onChange(selectableIds)}
      >
        全选
      </button>
      <button
        type="button"
        title="反转当前勾选状态"
        disabled={noneSelectable}
        className={`${textButton} hover:bg-sky-100`}
        onClick={() => onChange(selectableIds.filter((id) => !selectedIds.includes(id)))}
      >
        反选
      </button>
      <button
        type="button"
        title="将选中项全部标记为已完成（重复任务会照常生成下一期）"
        disabled={noneSelected || running}
        className={`${textButton} flex items-center gap-1 text-sky-600 hover:bg-sky-100`}
        onClick={() => void runBatch(batchToggle)}
      >
        <CheckCheck size={13} /> 批量完成
      </button>
      <button
        type="button"
        title="将选中项移入回收站（可撤销）"
        disabled={noneSelected || running}
        className={`${textButton} flex items-center gap-1 text-red-500 hover:bg-red-50`}
        onClick={() => void runBatch(batchDelete)}
      >
        <Trash2 size={13} /> 批量删除
      </button>
      <button
        type="button"
        title="退出多选（Esc）"
        className={`${textButton} ml-auto flex items-center gap-1 text-slate-400 hover:bg-sky-100 hover:text-slate-600`}
        onClick={onLeave}
      >
        <X size={13} /> 取消
      </button>
    </div>
  );
}
