import { CalendarDays, CheckCheck, Circle, Copy, ExternalLink, Flag, FolderInput, ListPlus, Pin, Trash2, X } from 'lucide-react';
import type { ListRow, TodoRow } from '../data/backend';
import type { TodoPatch } from '../store/types';
import type { ContextMenuItem } from '../ui/ContextMenu';

/** A new due date that keeps the time of day of the old due, if it had one. */
export function dueWithDate(oldDue: string | null, newDate: string): string {
  return oldDue && oldDue.length > 10 ? newDate + oldDue.slice(10) : newDate;
}

export interface TaskMenuActions {
  toggleTodo: (id: number) => void;
  updateTodo: (id: number, patch: TodoPatch) => void;
  select: (id: number) => void;
  moveTodoToList: (id: number, listId: number) => void;
  deleteTodo: (id: number) => void;
  copyText: (text: string) => void;
  todayText: () => string;
  tomorrowText: () => string;
}

/** The right-click entries of a task, in menu order, with their visibility rules. */
export function buildTaskMenu(todo: TodoRow, lists: ListRow[], act: TaskMenuActions): ContextMenuItem[] {
  const done = Boolean(todo.completed);
  const isSub = todo.parent_id !== null;
  const others = lists.filter((l) => l.id !== todo.list_id);
  return [
    {
      id: 'toggle',
      label: done ? '取消完成' : '标记完成',
      icon: done ? Circle : CheckCheck,
      onSelect: () => act.toggleTodo(todo.id),
    },
    {
      id: 'flag',
      label: todo.flagged ? '取消旗标' : '添加旗标',
      icon: Flag,
      onSelect: () => act.updateTodo(todo.id, { flagged: todo.flagged ? 0 : 1 }),
    },
    {
      id: 'due-today',
      label: '设为今天',
      icon: CalendarDays,
      separatorBefore: true,
      hidden: done,
      onSelect: () => act.updateTodo(todo.id, { due_at: dueWithDate(todo.due_at, act.todayText()) }),
    },
    {
      id: 'due-tomorrow',
      label: '设为明天',
      icon: CalendarDays,
      hidden: done,
      onSelect: () => act.updateTodo(todo.id, { due_at: dueWithDate(todo.due_at, act.tomorrowText()) }),
    },
    {
      id: 'due-clear',
      label: '清除日期',
      icon: X,
      hidden: done || !todo.due_at,
      onSelect: () => act.updateTodo(todo.id, { due_at: null }),
    },
    { id: 'copy-title', label: '复制标题', icon: Copy, separatorBefore: true, onSelect: () => act.copyText(todo.title) },
    { id: 'open-detail', label: '打开详情', icon: ExternalLink, onSelect: () => act.select(todo.id) },
    { id: 'dup', label: '复制任务', icon: Copy, disabled: true, hint: '功能开发中' },
    ...others.map((list, i): ContextMenuItem => ({
      id: `move-to-list-${list.id}`,
      label: `移动到「${list.name}」`,
      icon: FolderInput,
      separatorBefore: i === 0,
      hidden: isSub,
      onSelect: () => act.moveTodoToList(todo.id, list.id),
    })),
    { id: 'pin', label: '置顶', icon: Pin, disabled: true, hint: '功能开发中' },
    {
      id: 'add-subtask',
      label: '添加子任务',
      icon: ListPlus,
      separatorBefore: true,
      hidden: done,
      disabled: true,
      hint: '功能开发中',
    },
    { id: 'delete', label: '删除', icon: Trash2, separatorBefore: true, danger: true, onSelect: () => act.deleteTodo(todo.id) },
  ];
}
