import { createPortal } from 'react-dom';
import type { ListDeleteMode } from '../data';
import { Modal } from '../ui/Modal';
import { useEscapeKey } from '../ui/useEscapeKey';

export interface DeleteListDialogProps {
  name: string;
  /** The list that would take the tasks over (the default list, which the user may have renamed). */
  defaultName: string;
  /** Moving is impossible: a single list, or the list is the default list itself. */
  moveDisabled: boolean;
  onCancel(): void;
  onConfirm(mode: ListDeleteMode): void;
}

export function DeleteListDialog({ name, defaultName, moveDisabled, onCancel, onConfirm }: DeleteListDialogProps) {
  useEscapeKey(onCancel);

  return createPortal(
    <Modal onDismiss={onCancel} cardClass="w-80 p-5 shadow-lg" mark="data-delete-list-dialog">
      <div className="text-sm font-medium text-slate-800">删除列表「{name}」？</div>
      <div className="mt-1 text-xs text-slate-500">请选择其中待办事项的处理方式。</div>
      <div className="mt-4 flex flex-col gap-2">
        <button
          type="button"
          disabled={moveDisabled}
          className="rounded-lg border border-slate-200 px-3 py-2 text-[13px] text-slate-700 hover:bg-slate-50 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-transparent"
          onClick={() => onConfirm('move')}
        >
          待办迁移到「{defaultName}」
        </button>
        <button
          type="button"
          className="rounded-lg bg-red-500 px-3 py-2 text-[13px] text-[#fff] hover:bg-red-600"
          onClick={() => onConfirm('cascade')}
        >
          连同待办一起删除（移入回收站）
        </button>
        <button type="button" className="py-1 text-[13px] text-slate-500 hover:text-slate-700" onClick={onCancel}>
          取消
        </button>
      </div>
    </Modal>,
    document.body,
  );
}
