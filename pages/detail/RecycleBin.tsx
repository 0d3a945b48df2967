import { Trash, Trash2, Undo2 } from 'lucide-react';
import { dueLabel } from '../data/time';
import { runAction, unknownListName, useTaskStore } from '../store';
import { useEscapeKey } from '../ui/useEscapeKey';
import { CloseButton } from '../ui/CloseButton';
import { Modal } from '../ui/Modal';

export function RecycleBin() {
  const open = useTaskStore((s) => s.recycleOpen);
  const items = useTaskStore((s) => s.deletedItems);
  const lists = useTaskStore((s) => s.lists);
  const closeRecycle = useTaskStore((s) => s.closeRecycle);
  const restoreFromBin = useTaskStore((s) => s.restoreFromBin);
  const purgeFromBin = useTaskStore((s) => s.purgeFromBin);
  const emptyBin = useTaskStore((s) => s.emptyBin);

  // Not stopped: the page's other Escape rules (clearing the search) act on the
  // same key press as well.
  useEscapeKey(closeRecycle, open);

  if (!open) return null;
  const listNames = new Map(lists.map((l) => [l.id, l.name]));

  return (
    <Modal
      onDismiss={closeRecycle}
      label="回收站"
      cardClass="flex max-h-[80vh] w-[416px] max-w-[calc(100vw-2rem)] flex-col shadow-2xl"
      cardMark="data-recycle-bin"
    >
      <div className="flex shrink-0 items-center gap-2 border-b border-slate-200 px-5 pt-4 pb-3">
        <Trash size={15} className="text-slate-400" />
        <span className="text-sm font-medium text-slate-700">回收站</span>
        <span className="text-[11px] text-slate-400">30 天后自动清除</span>
        {items.length > 0 ? (
          <button
            type="button"
            className="ml-auto rounded-md px-2 py-1 text-xs text-red-500 hover:bg-red-50"
            onClick={() => runAction(emptyBin())}
          >
            清空回收站
          </button>
        ) : (
          <span className="ml-auto" />
        )}
        <CloseButton title="关闭（Esc）" onClick={closeRecycle} />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 py-2">
        {items.length === 0 ? (
          <div className="py-8 text-center text-[13px] text-slate-400">回收站是空的</div>
        ) : (
          items.map((row) => (
            <div
              key={row.id}
              className="flex items-center gap-2 rounded-lg p-2 text-[13px] hover:bg-slate-100/70"
              data-bin-row={row.id}
            >
              <div className="min-w-0 flex-1">
                <div className={`truncate ${row.parent_id !== null ? 'text-slate-500' : 'font-medium text-slate-700'}`}>
                  {row.parent_id !== null ? `└ ${row.title}` : row.title}
                </div>
                <div className="truncate text-[11px] text-slate-400">
                  {listNames.get(row.list_id) ?? unknownListName} · 删除于 {row.deleted_at ? dueLabel(row.deleted_at) : ''}
                </div>
              </div>
              <button
                type="button"
                title="恢复到原列表"
                className="shrink-0 rounded-md p-1 text-slate-400 hover:bg-sky-50 hover:text-sky-500"
                onClick={() => runAction(restoreFromBin(row.id))}
              >
                <Undo2 size={14} />
              </button>
              <button
                type="button"
                title="彻底删除（不可恢复）"
                className="shrink-0 rounded-md p-1 text-slate-400 hover:bg-red-50 hover:text-red-500"
                onClick={() => runAction(purgeFromBin(row.id))}
              >
                <Trash2 size={14} />
              </button>
            </div>
          ))
        )}
      </div>
    </Modal>
  );
}
