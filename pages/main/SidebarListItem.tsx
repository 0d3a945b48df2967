import { useState } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import type { ListDeleteMode } from '../data';
import { runAction, useTaskStore } from '../store';
import { CountBadge } from './CountBadge';
import { DeleteListDialog } from './DeleteListDialog';
import { InlineField } from './InlineField';
import { avatarChar } from './sidebarLayout';

export interface SidebarListItemProps {
  id: number;
  name: string;
  collapsed: boolean;
  /** Open top-level tasks of the list. */
  count: number;
  current: boolean;
  /** The list that takes tasks over when a list is deleted with "move". */
  defaultList: { id: number; name: string } | null;
  listCount: number;
}

export function SidebarListItem({ id, name, collapsed, count, current, defaultList, listCount }: SidebarListItemProps) {
  const setView = useTaskStore((s) => s.setView);
  const renameList = useTaskStore((s) => s.renameList);
  const removeList = useTaskStore((s) => s.removeList);
  const [renaming, setRenaming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const show = () => setView({ type: 'list', id });

  const commitRename = (text: string) => {
    setRenaming(false);
    const trimmed = text.trim();
    if (trimmed && trimmed !== name) runAction(renameList(id, trimmed));
  };
  const confirmDelete = (mode: ListDeleteMode) => {
    setDeleting(false);
    runAction(removeList(id, mode));
  };
  const dialog = deleting && (
    <DeleteListDialog
      name={name}
      defaultName={defaultList?.name ?? ''}
      moveDisabled={listCount <= 1 || defaultList === null || defaultList.id === id}
      onCancel={() => setDeleting(false)}
      onConfirm={confirmDelete}
    />
  );

  if (collapsed) {
    return (
      <button
        type="button"
        data-list-item={id}
        title={`${name}（${count} 条未完成）`}
        onClick={show}
        className={`mx-auto flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-[11px] ${
          current ? 'bg-sky-500 text-[#fff]' : 'bg-slate-200 text-slate-600 hover:bg-slate-300'
        }`}
      >
        {avatarChar(name)}
      </button>
    );
  }

  return (
    <div
      data-list-item={id}
      className={`group flex h-9 items-center gap-2 rounded-lg px-2 text-[13px] ${
        current ? 'bg-sky-100 font-medium text-sky-700' : 'text-slate-700 hover:bg-slate-200/50'
      }`}
    >
      {renaming ? (
        <InlineField initial={name} className="h-7 flex-1" onCommit={commitRename} onCancel={() => setRenaming(false)} />
      ) : (
        <>
          <button type="button" data-nav="" onClick={show} className="min-w-0 flex-1 truncate text-left" title={name}>
            {name}
          </button>
          <span className="group-hover:hidden">
            <CountBadge n={count} tone={current ? 'active' : 'muted'} />
          </span>
          <span className="hidden items-center gap-1 group-hover:flex">
            <button
              type="button"
              title="重命名"
              className="rounded p-1 text-slate-400 hover:text-sky-600"
              onClick={() => setRenaming(true)}
            >
              <Pencil size={12} />
            </button>
            <button
              type="button"
              title="删除列表"
              className="rounded p-1 text-slate-400 hover:text-red-500"
              onClick={() => setDeleting(true)}
            >
              <Trash2 size={12} />
            </button>
          </span>
        </>
      )}
      {dialog}
    </div>
  );
}
