// Pieces every section of the sidebar draws with: a navigation row, a section
// heading and the "+ 新建…" row, each in its expanded and collapsed form.
import { useMemo, type ReactNode } from 'react';
import { Plus, type LucideIcon } from 'lucide-react';
import type { TodoRow, TodoTagRow } from '../data';
import { runAction } from '../store';

export const countTitle = (name: string, n: number) => (n === 0 ? name : `${name} · ${n} 条`);

export interface NavButtonProps {
  collapsed: boolean;
  current: boolean;
  icon: LucideIcon;
  name: string;
  title?: string;
  onClick(): void;
  badge?: ReactNode;
  danger?: boolean;
  attrs?: Record<string, string>;
}

export function NavButton({
  collapsed,
  current,
  icon: Icon,
  name,
  title,
  onClick,
  badge,
  danger = false,
  attrs,
}: NavButtonProps) {
  const tone = current
    ? 'bg-sky-100 font-medium text-sky-700'
    : `${danger ? 'text-red-600 dark:text-red-400' : 'text-slate-700'} hover:bg-slate-200/50`;
  const iconTone = current ? 'text-sky-600' : danger ? 'text-red-500' : 'text-slate-400';
  return (
    <button
      type="button"
      data-nav=""
      {...attrs}
      title={title}
      onClick={onClick}
      className={`flex h-9 w-full items-center gap-2 rounded-lg text-[13px] ${collapsed ? 'justify-center' : 'px-2'} ${tone}`}
    >
      <Icon size={15} className={`shrink-0 ${iconTone}`} />
      {!collapsed && (
        <>
          <span className="min-w-0 flex-1 truncate text-left">{name}</span>
          {badge}
        </>
      )}
    </button>
  );
}

/** A section's caption; the collapsed sidebar has none. */
export function SectionHeading({ collapsed, label }: { collapsed: boolean; label: string }) {
  if (collapsed) return null;
  return <div className="mt-3 mb-1 px-2 text-[11px] text-slate-400">{label}</div>;
}

export interface AddButtonProps {
  collapsed: boolean;
  label: string;
  title: string;
  onClick(): void;
  /** Marks the button for tests, e.g. "data-new-list". */
  mark: string;
}

export function AddButton({ collapsed, label, title, onClick, mark }: AddButtonProps) {
  return (
    <button
      type="button"
      {...{ [mark]: '' }}
      title={title}
      onClick={onClick}
      className={`flex h-9 w-full items-center gap-2 rounded-lg text-[13px] text-sky-600 hover:bg-slate-200/50 ${collapsed ? 'justify-center' : 'px-2'}`}
    >
      <Plus size={14} />
      {!collapsed && label}
    </button>
  );
}

/** Open top-level tasks per list and per tag. */
export function useOpenCounts(todos: TodoRow[], todoTags: TodoTagRow[]) {
  return useMemo(() => {
    const listCounts = new Map<number, number>();
    const openIds = new Set<number>();
    for (const t of todos) {
      if (t.parent_id !== null || t.completed !== 0) continue;
      openIds.add(t.id);
      listCounts.set(t.list_id, (listCounts.get(t.list_id) ?? 0) + 1);
    }
    const tagCounts = new Map<number, number>();
    for (const link of todoTags) {
      if (openIds.has(link.todo_id)) tagCounts.set(link.tag_id, (tagCounts.get(link.tag_id) ?? 0) + 1);
    }
    return { listCounts, tagCounts };
  }, [todos, todoTags]);
}

/** Closes the inline "new …" field and adds what was typed, when anything was. */
export const commitNew = (add: (name: string) => Promise<void>, close: () => void) => (value: string) => {
  close();
  const name = value.trim();
  if (name) runAction(add(name));
};
