// The task column's right-click menu: where it is open and for which task, one
// stable opener per task for the memoized cards, and the menu itself.
import { useCallback, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { TodoRow } from '../data/backend';
import { dayOffsetText, todayText } from '../data/time';
import { runAction, useTaskStore } from '../store';
import { ContextMenu } from '../ui/ContextMenu';
import { buildTaskMenu } from './taskMenu';

export interface MenuTarget {
  todo: TodoRow;
  x: number;
  y: number;
}

function copyText(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => undefined);
  } catch {
    // Clipboard refused: nothing to report.
  }
}

/** The menu's target; `dragId` holds the dragged task, and no menu opens during a drag. */
export function useTaskMenu(dragId: { readonly current: number | null }) {
  const [target, setTarget] = useState<MenuTarget | null>(null);
  // One menu opener per task for the list's life, so the memoized cards are not
  // re-rendered for a fresh handler on every update.
  const openers = useRef(new WeakMap<TodoRow, (e: ReactMouseEvent) => void>());
  const openerOf = (todo: TodoRow) => {
    let open = openers.current.get(todo);
    if (!open) {
      open = (e: ReactMouseEvent) => {
        e.preventDefault();
        if (dragId.current !== null) return;
        setTarget({ todo, x: e.clientX, y: e.clientY });
      };
      openers.current.set(todo, open);
    }
    return open;
  };
  const close = useCallback(() => setTarget(null), []);
  return { target, openerOf, close };
}

export function TaskMenu({ target, onClose }: { target: MenuTarget; onClose(): void }) {
  const lists = useTaskStore((s) => s.lists);
  const { toggleTodo, updateTodo, select, moveTodoToList, deleteTodo } = useTaskStore.getState();
  return (
    <ContextMenu
      x={target.x}
      y={target.y}
      items={buildTaskMenu(target.todo, lists, {
        toggleTodo: (id) => runAction(toggleTodo(id)),
        updateTodo: (id, patch) => runAction(updateTodo(id, patch)),
        select,
        moveTodoToList: (id, listId) => runAction(moveTodoToList(id, listId)),
        deleteTodo: (id) => runAction(deleteTodo(id)),
        copyText,
        todayText,
        tomorrowText: () => dayOffsetText(1),
      })}
      onClose={onClose}
    />
  );
}
