import { useEffect, useRef } from 'react';
import { Plus, X } from 'lucide-react';
import type { TagRow, TodoRow } from '../data';
import { runAction, useTaskStore } from '../store';
import { pressedKey } from '../ui/keys';
import { Card } from './Card';

export interface TagCardProps {
  todo: TodoRow;
  /** The task's tags in the order of the store's links. */
  chips: TagRow[];
  tagIds: ReadonlySet<number>;
  menuOpen: boolean;
  onMenuOpenChange: (open: boolean) => void;
  newTag: string;
  onNewTagChange: (text: string) => void;
}

/** A tag colour (#RRGGBB) at about 10 % opacity, for a chip's background. */
export const chipBackground = (color: string) => `${color}1A`;

export function TagCard({ todo, chips, tagIds, menuOpen, onMenuOpenChange, newTag, onNewTagChange }: TagCardProps) {
  const tags = useTaskStore((s) => s.tags);
  const toggleTodoTag = useTaskStore((s) => s.toggleTodoTag);
  const addTag = useTaskStore((s) => s.addTag);
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!menuOpen) return;
    const close = () => onMenuOpenChange(false);
    // A press on the add button is left to its own toggle.
    const onDown = (e: PointerEvent) => {
      const target = e.target;
      if (!(target instanceof Node)) return;
      if (menuRef.current?.contains(target) || buttonRef.current?.contains(target)) return;
      close();
    };
    // Escape closes the menu and nothing else: taken on the way down and stopped
    // there, so the page root's Escape never closes the panel for the same press.
    const onKey = (e: KeyboardEvent) => {
      if (pressedKey(e) !== 'Escape') return;
      e.stopImmediatePropagation();
      e.stopPropagation();
      close();
    };
    document.addEventListener('pointerdown', onDown);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onDown);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [menuOpen, onMenuOpenChange]);

  const create = () => {
    if (newTag.trim() === '') return;
    runAction(addTag(newTag));
    onNewTagChange('');
  };

  return (
    <Card caption="标签" className="relative" data="tags">
      <div className="flex flex-wrap items-center gap-1.5">
        {chips.map((tag) => (
          <span
            key={tag.id}
            className="inline-flex max-w-full items-center gap-1 rounded-full px-2 py-0.5 text-[11.5px]"
            style={{ color: tag.color, background: chipBackground(tag.color) }}
            data-tag-chip={tag.id}
          >
            <span className="truncate">{tag.name}</span>
            <button
              type="button"
              title="移除标签"
              className="shrink-0 opacity-70 hover:opacity-100"
              onClick={() => runAction(toggleTodoTag(todo.id, tag.id))}
            >
              <X size={10} />
            </button>
          </span>
        ))}
        <button
          ref={buttonRef}
          type="button"
          className="inline-flex items-center gap-0.5 rounded-full border border-dashed border-slate-300 px-2 py-0.5 text-[11.5px] text-slate-500 hover:border-sky-300 hover:text-sky-600"
          onClick={() => onMenuOpenChange(!menuOpen)}
          aria-expanded={menuOpen}
          data-tag-add=""
        >
          <Plus size={10} /> 添加
        </button>
      </div>
      {menuOpen && (
        <div
          ref={menuRef}
          className="absolute top-full right-2 z-10 mt-1 w-52 rounded-xl border border-slate-200 bg-white p-2 shadow-lg"
          data-tag-menu=""
        >
          {tags.length === 0 ? (
            <div className="px-2 py-1.5 text-xs text-slate-400">还没有标签</div>
          ) : (
            <div className="max-h-48 overflow-y-auto">
              {tags.map((tag) => (
                <button
                  key={tag.id}
                  type="button"
                  className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs text-slate-700 hover:bg-slate-100"
                  onClick={() => runAction(toggleTodoTag(todo.id, tag.id))}
                  data-tag-option={tag.id}
                >
                  <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: tag.color }} />
                  <span className="min-w-0 flex-1 truncate">{tag.name}</span>
                  {tagIds.has(tag.id) && <span className="text-sky-600">✓</span>}
                </button>
              ))}
            </div>
          )}
          <div className="mt-2 flex items-center gap-1.5 border-t border-slate-100 pt-2">
            <input
              className="min-w-0 flex-1 rounded-md border border-slate-200 px-2 py-1 text-xs outline-none focus:border-sky-300"
              placeholder="新建标签"
              value={newTag}
              onChange={(e) => onNewTagChange(e.target.value)}
              onKeyDown={(e) => {
                if (pressedKey(e) !== 'Enter') return;
                e.preventDefault();
                create();
              }}
            />
            <button
              type="button"
              className="shrink-0 rounded-md bg-sky-500 px-2 py-1 text-xs text-[#fff] hover:bg-sky-600"
              onClick={create}
            >
              创建
            </button>
          </div>
        </div>
      )}
    </Card>
  );
}
