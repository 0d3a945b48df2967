// What the quick panel lists: its own view choice (kept apart from the main
// page's), the rows of each view with their limits, and the row menu. Pure
// functions over the store's rows, so the views are tested without a page.
import { CalendarDays, CheckCheck, ExternalLink, Flag, Trash2, X } from 'lucide-react';
import type { ListRow, TodoRow } from '../data';
import { dueEndText, nowText } from '../data/time';
import { failureText } from '../store/runAction';
import { readSetting, writeSetting } from '../store/storage';
import type { ContextMenuItem } from '../ui/ContextMenu';
import { drawerLimits } from './drawerConstants';

export type DrawerSmartKey = 'today' | 'overdue' | 'all';
export type DrawerView = { type: 'smart'; key: DrawerSmartKey } | { type: 'list'; id: number };

export const drawerViewKey = 'brisklist-drawer-view';
const todayView: DrawerView = { type: 'smart', key: 'today' };

export function viewKeyOf(view: DrawerView): string {
  return view.type === 'smart' ? `smart:${view.key}` : `list:${view.id}`;
}

/** The view a select value names; anything not smart is a list view of the number after "list:". */
export function viewFromKey(key: string): DrawerView {
  if (key === 'smart' || key === 'smart:today') return todayView;
  if (key === 'smart:overdue') return { type: 'smart', key: 'overdue' };
  if (key === 'smart:all') return { type: 'smart', key: 'all' };
  return { type: 'list', id: Number(key.slice(5)) };
}

/** The stored view; a list view only when that list is among `listIds`, today otherwise. */
export function loadDrawerView(listIds: readonly number[]): DrawerView {
  const key = readSetting(drawerViewKey);
  if (key === 'smart' || key === 'smart:today' || key === 'smart:overdue' || key === 'smart:all') {
    return viewFromKey(key);
  }
  const m = key ? /^list:(\d+)$/.exec(key) : null;
  if (m && listIds.includes(Number(m[1]))) return { type: 'list', id: Number(m[1]) };
  return todayView;
}

export function storeDrawerView(view: DrawerView): void {
  writeSetting(drawerViewKey, viewKeyOf(view));
}

/** Open top-level tasks: the only ones the panel ever lists. */
function openTopLevel(todos: readonly TodoRow[]): TodoRow[] {
  return todos.filter((t) => !t.completed && t.parent_id === null);
}

export interface DrawerLists {
  dueList: TodoRow[];
  recentList: TodoRow[];
  overdueCount: number;
  overdueList: TodoRow[];
  /** The all view: each list with open tasks, in list order, with every one of them. */
  allGroups: { list: ListRow; items: TodoRow[] }[];
  /** Subtasks per parent, completed ones included. */
  subtaskCounts: ReadonlyMap<number, number>;
}

/** The rows of every smart view, as of `now` (a local date-time text). */
export function drawerLists(todos: readonly TodoRow[], lists: readonly ListRow[], now = nowText()): DrawerLists {
  const open = openTopLevel(todos);
  const today = now.slice(0, 10);
  const endOfToday = `${today} 23:59:59`;
  const dueList = open.filter((t) => t.due_at !== null && t.due_at.slice(0, 10) === today).slice(0, drawerLimits.today);
  const recentList = open
    .filter((t) => t.due_at === null || dueEndText(t.due_at) > endOfToday)
    .sort((a, b) => b.id - a.id)
    .slice(0, drawerLimits.recent);
  const overdue = open.filter((t) => t.due_at !== null && dueEndText(t.due_at) < now);
  const overdueList = [...overdue]
    .sort((a, b) => ((a.due_at ?? '') < (b.due_at ?? '') ? -1 : (a.due_at ?? '') > (b.due_at ?? '') ? 1 : 0))
    .slice(0, drawerLimits.overdue);
  const byList = new Map<number, TodoRow[]>();
  for (const t of open) {
    const items = byList.get(t.list_id);
    if (items) items.push(t);
    else byList.set(t.list_id, [t]);
  }
  const allGroups = lists.flatMap((list) => {
    const items = byList.get(list.id);
    return items ? [{ list, items }] : [];
  });
  const subtaskCounts = new Map<number, number>();
  for (const t of todos) {
    if (t.parent_id !== null) subtaskCounts.set(t.parent_id, (subtaskCounts.get(t.parent_id) ?? 0) + 1);
  }
  return { dueList, recentList, overdueCount: overdue.length, overdueList, allGroups, subtaskCounts };
}

/** One list's open top-level tasks in store order, at most 30. */
export function listViewRows(todos: readonly TodoRow[], listId: number): TodoRow[] {
  return openTopLevel(todos)
    .filter((t) => t.list_id === listId)
    .slice(0, drawerLimits.list);
}

export interface QuickAddDeps {
  addTodo(title: string, listId: number | null): Promise<void>;
  showError(message: string): void;
  setText(update: (current: string) => string): void;
}

/**
 * Adds the typed text, trimmed, as a task of the list (the store's default when
 * none). The input empties at once; a failure is shown and the text comes back,
 * unless another one is being typed already. Text of spaces only adds nothing.
 */
export function submitQuickAdd(typed: string, listId: number | null, deps: QuickAddDeps): void {
  const title = typed.trim();
  if (!title) return;
  deps.setText(() => '');
  deps.addTodo(title, listId).catch((error: unknown) => {
    deps.showError(failureText(error));
    deps.setText((current) => (current === '' ? typed : current));
  });
}

/** The new due text for a date: the date, keeping the old due's time of day when it had one. */
export function dueKeepingTime(oldDue: string | null, date: string): string {
  return oldDue && oldDue.length > 10 ? date + oldDue.slice(10) : date;
}

export interface DrawerRowActions {
  toggle(todo: TodoRow): void;
  setFlag(todo: TodoRow, flagged: 0 | 1): void;
  setDue(todo: TodoRow, due: string | null): void;
  openDetail(todo: TodoRow): void;
  remove(todo: TodoRow): void;
}

export function drawerMenuItems(
  todo: TodoRow,
  actions: DrawerRowActions,
  dates: { today: string; tomorrow: string },
): ContextMenuItem[] {
  const flagged = !!todo.flagged;
  return [
    { id: 'toggle', label: '标记完成', icon: CheckCheck, onSelect: () => actions.toggle(todo) },
    {
      id: 'flag',
      label: flagged ? '取消旗标' : '添加旗标',
      icon: Flag,
      onSelect: () => actions.setFlag(todo, flagged ? 0 : 1),
    },
    {
      id: 'due-today',
      label: '设为今天',
      icon: CalendarDays,
      separatorBefore: true,
      onSelect: () => actions.setDue(todo, dueKeepingTime(todo.due_at, dates.today)),
    },
    {
      id: 'due-tomorrow',
      label: '设为明天',
      icon: CalendarDays,
      onSelect: () => actions.setDue(todo, dueKeepingTime(todo.due_at, dates.tomorrow)),
    },
    { id: 'due-clear', label: '清除日期', icon: X, hidden: !todo.due_at, onSelect: () => actions.setDue(todo, null) },
    {
      id: 'open-detail',
      label: '打开详情',
      icon: ExternalLink,
      separatorBefore: true,
      onSelect: () => actions.openDetail(todo),
    },
    {
      id: 'delete',
      label: '删除',
      icon: Trash2,
      separatorBefore: true,
      danger: true,
      onSelect: () => actions.remove(todo),
    },
  ];
}
