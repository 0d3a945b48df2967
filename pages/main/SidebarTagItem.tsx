import { useRef, useState, type FocusEvent, type KeyboardEvent } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import type { TagRow } from '../data';
import { tagPalette } from '../data';
import { runAction, useTaskStore, type ViewSelector } from '../store';
import { pressedKey } from '../ui/keys';
import { CountBadge } from './CountBadge';

/** The view after clicking a tag: tags narrow the view together, and the last one off returns to "all". */
export function toggleTagFilter(view: ViewSelector, tagId: number): ViewSelector {
  if (view.type !== 'tags') return { type: 'tags', ids: [tagId] };
  const ids = view.ids.includes(tagId) ? view.ids.filter((t) => t !== tagId) : [...view.ids, tagId];
  return ids.length > 0 ? { type: 'tags', ids } : { type: 'smart', key: 'all' };
}

export interface SidebarTagItemProps {
  tag: TagRow;
  collapsed: boolean;
  count: number;
  selected: boolean;
}

export function SidebarTagItem({ tag, collapsed, count, selected }: SidebarTagItemProps) {
  const setView = useTaskStore((s) => s.setView);
  const [editing, setEditing] = useState(false);
  const toggle = () => setView(toggleTagFilter(useTaskStore.getState().view, tag.id));

  if (collapsed) {
    return (
      <button
        type="button"
        data-tag-item={tag.id}
        title={`${tag.name}（${count} 条）`}
        onClick={toggle}
        className="mx-auto flex h-7 w-7 items-center justify-center"
      >
        <span
          className={`block h-3.5 w-3.5 rounded-full transition-transform hover:scale-125 ${
            selected ? 'ring-2 ring-slate-400 ring-offset-1' : ''
          }`}
          style={{ backgroundColor: tag.color }}
        />
      </button>
    );
  }

  if (editing) return <TagEditor tag={tag} onClose={() => setEditing(false)} />;

  return (
    <div
      data-tag-item={tag.id}
      className={`group flex h-9 items-center gap-2 rounded-lg px-2 text-[13px] ${
        selected ? 'bg-sky-100 font-medium text-sky-700' : 'text-slate-700 hover:bg-slate-200/50'
      }`}
    >
      <button
        type="button"
        data-nav=""
        onClick={toggle}
        className="flex min-w-0 flex-1 items-center gap-2 text-left"
        title={tag.name}
      >
        <span className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: tag.color }} />
        <span className="truncate">{tag.name}</span>
      </button>
      <span className="group-hover:hidden">
        <CountBadge n={count} tone={selected ? 'active' : 'muted'} />
      </span>
      <button
        type="button"
        title="重命名 / 换色 / 删除"
        className="hidden rounded p-1 text-slate-400 group-hover:block hover:text-sky-600"
        onClick={() => setEditing(true)}
      >
        <Pencil size={12} />
      </button>
    </div>
  );
}

function TagEditor({ tag, onClose }: { tag: TagRow; onClose(): void }) {
  const updateTag = useTaskStore((s) => s.updateTag);
  const removeTag = useTaskStore((s) => s.removeTag);
  const [name, setName] = useState(tag.name);
  const settled = useRef(false);

  // Enter closes the editor, which blurs it: committing only once keeps the
  // blur that follows from saving the same name again.
  const commit = () => {
    if (settled.current) return;
    settled.current = true;
    onClose();
    const trimmed = name.trim();
    if (trimmed && trimmed !== tag.name) runAction(updateTag(tag.id, { name: trimmed }));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const key = pressedKey(e);
    if (key === 'Enter') {
      e.preventDefault();
      commit();
    } else if (key === 'Escape') {
      e.stopPropagation();
      settled.current = true;
      onClose();
    }
  };
  const onBlur = (e: FocusEvent<HTMLDivElement>) => {
    if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
    commit();
  };
  // WebKit does not focus a button on click, so a press would blur the name
  // field towards nothing and close the editor before the click lands; keeping
  // the focus where it is lets the dot and the delete button act.
  const keepFocus = (e: { preventDefault(): void }) => e.preventDefault();

  return (
    <div data-tag-editor={tag.id} className="rounded-lg border border-sky-200 bg-white p-2" onBlur={onBlur}>
      <input
        autoFocus
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={onKeyDown}
        className="w-full rounded-md px-1 py-0.5 text-[13px] text-slate-700 outline-none"
      />
      <div className="mt-1.5 flex items-center gap-1.5">
        <div className="flex flex-1 flex-wrap gap-1.5">
          {tagPalette.map((color) => (
            <button
              key={color}
              type="button"
              title="设为标签颜色"
              data-tag-color={color}
              onMouseDown={keepFocus}
              onClick={() => runAction(updateTag(tag.id, { color }))}
              className={`h-4 w-4 rounded-full ${color === tag.color ? 'ring-2 ring-slate-400 ring-offset-1' : ''}`}
              style={{ backgroundColor: color }}
            />
          ))}
        </div>
        <button
          type="button"
          title="删除标签（待办上的引用会一并移除）"
          onMouseDown={keepFocus}
          onClick={() => {
            settled.current = true;
            onClose();
            runAction(removeTag(tag.id));
          }}
          className="rounded p-1 text-slate-400 hover:text-red-500"
        >
          <Trash2 size={12} />
        </button>
      </div>
    </div>
  );
}
