import { memo, useCallback, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { Check } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import type { TodoRow } from '../data/backend';
import { runAction, useTaskStore } from '../store';
import { listNameOf } from '../store/viewModel';
import { useLatest } from '../ui/useLatest';
import { completionLabel } from './cardFacts';
import { CompletionCircle, DeleteButton, TaskFacts, draggingClass, useTodoTags, type RowDrag } from './cardParts';
import { subtasksOf } from '../store/rowIndex';
import { SubtaskRow } from './SubtaskRow';
import { ThumbStrip } from './ThumbStrip';
import { inPreviewOrder, useDragReorder } from './useDragReorder';

export interface RowSelection {
  checked: boolean;
  onToggle: () => void;
}

export interface TaskCardProps {
  todo: TodoRow;
  showList?: boolean;
  showCompletedAt?: boolean;
  completedTimeOnly?: boolean;
  drag?: RowDrag;
  selection?: RowSelection;
  onContextMenu?: (e: ReactMouseEvent) => void;
}

/**
 * Cards are memoized: a store update re-renders only the cards whose task or look
 * changed, which keeps a click quick in a long list. Callers hand the same handlers
 * for the same task across renders (the drag engine's row props, the menu opener).
 */
export const TaskCard = memo(TaskCardView, (a, b) => {
  return (
    a.todo === b.todo &&
    a.showList === b.showList &&
    a.showCompletedAt === b.showCompletedAt &&
    a.completedTimeOnly === b.completedTimeOnly &&
    a.drag?.dragging === b.drag?.dragging &&
    a.drag?.rowProps === b.drag?.rowProps &&
    a.selection?.checked === b.selection?.checked &&
    a.selection?.onToggle === b.selection?.onToggle &&
    a.onContextMenu === b.onContextMenu
  );
});

function TaskCardView({
  todo,
  showList = false,
  showCompletedAt = false,
  completedTimeOnly = false,
  drag,
  selection,
  onContextMenu,
}: TaskCardProps) {
  const selected = useTaskStore((s) => s.selectedId === todo.id);
  // The shared empty array for a task without subtasks, so other tasks' changes pass it by;
  // a re-read keeps unchanged rows (store/stableRows.ts), so the same subtasks compare equal.
  const subtasks = useTaskStore(useShallow((s) => subtasksOf(s.todos, todo.id)));
  const listName = useTaskStore((s) => (showList ? listNameOf(s.lists, todo.list_id) : null));
  const thumbs = useTaskStore((s) => s.thumbs[todo.id]);
  const select = useTaskStore((s) => s.select);
  const reorderSubtask = useTaskStore((s) => s.reorderSubtask);
  const tags = useTodoTags(todo.id);

  const subListRef = useRef<HTMLDivElement>(null);
  const subIds = useLatest(useMemo(() => subtasks.map((s) => s.id), [subtasks]));
  const getRoot = useCallback(() => subListRef.current, []);
  const getScrollEl = useCallback(() => document.querySelector<HTMLElement>('[data-main-scroll]'), []);
  const subDrag = useDragReorder({
    selector: '[data-sub-card]',
    getRoot,
    getScrollEl,
    getOrder: () => subIds.current,
    commit: (dragged, target, position) => runAction(reorderSubtask(dragged, target, position)),
  });

  const shownSubs = useMemo(() => inPreviewOrder(subtasks, subDrag.preview, todo.id), [subDrag.preview, subtasks, todo.id]);

  const done = Boolean(todo.completed);
  const dragging = drag?.dragging ?? false;
  const doneLabel = showCompletedAt ? completionLabel(todo, { timeOnly: completedTimeOnly }) : null;

  const rowProps = drag && !selection ? drag.rowProps : undefined;
  const background = dragging ? draggingClass : selected ? 'bg-sky-100/70' : 'hover:bg-sky-100/50';

  return (
    <div
      {...(drag ? { 'data-todo-card': '' } : {})}
      data-todo-id={todo.id}
      onContextMenu={onContextMenu}
      {...rowProps}
      className={`group/card rounded-xl px-4 py-3 transition-colors duration-200 ${background}`}
    >
      <div className="flex items-start gap-2.5">
        {selection && (
          <button
            type="button"
            title={selection.checked ? '取消勾选' : '勾选'}
            aria-label="多选勾选框"
            aria-pressed={selection.checked}
            className={`flex h-5 w-5 shrink-0 items-center justify-center rounded-md border-[1.5px] ${
              selection.checked ? 'border-sky-500 bg-sky-500' : 'border-slate-300 hover:border-sky-400'
            }`}
            onClick={selection.onToggle}
          >
            {selection.checked && <Check size={12} strokeWidth={3.5} className="text-[#fff]" />}
          </button>
        )}
        <CompletionCircle todo={todo} kind="card" />
        <div className="min-w-0 flex-1 cursor-pointer" onClick={() => select(todo.id)}>
          <button
            type="button"
            data-drag-ok=""
            data-card-title=""
            title={todo.title}
            className={`block w-full truncate text-left text-[14.5px] leading-5 ${
              done ? 'text-slate-400 line-through' : 'text-slate-800'
            } ${dragging ? 'cursor-grabbing' : ''}`}
          >
            {todo.title}
          </button>
          <TaskFacts todo={todo} tags={tags} kind="card" listName={listName} doneLabel={doneLabel} />
        </div>
        <DeleteButton todoId={todo.id} kind="card" />
      </div>
      {thumbs && thumbs.length > 0 && (
        <ThumbStrip items={thumbs} size={56} className="mt-1.5 ml-[26px] gap-1.5" onStripClick={() => select(todo.id)} />
      )}
      {subtasks.length > 0 && (
        <div ref={subListRef} data-sub-list="" className="mt-1 ml-7 flex flex-col gap-0.5">
          {shownSubs.map((sub) => (
            <SubtaskRow
              key={sub.id}
              sub={sub}
              drag={{ dragging: subDrag.dragId === sub.id, rowProps: subDrag.makeRowDragProps(sub.id, todo.id) }}
            />
          ))}
        </div>
      )}
    </div>
  );
}
