import { useCallback, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { Check, Flag, Repeat, StickyNote, Trash2 } from 'lucide-react';
import type { TagRow, TodoRow } from '../data/db';
import { dueLabel, isOverdue, repeatLabel } from '../data/time';
import { runAction, useTaskStore } from '../store';
import { completionLabel } from './cardFacts';
import { priorityStyle } from '../ui/priorityStyles';
import { useSteadyClick } from '../ui/useSteadyClick';
import { SubtaskRow } from './SubtaskRow';
import { ThumbStrip } from './ThumbStrip';
import { useDragReorder, type RowDragProps } from './useDragReorder';

export interface RowDrag {
  dragging: boolean;
  rowProps: RowDragProps;
}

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

/** The look of a lifted row, shared by cards and subtask rows. */
export const draggingClass = 'relative z-30 bg-white shadow-lg ring-1 ring-sky-200';

// On a mouse the delete button appears with hover; on touch it always shows.
export const hoverRevealClass = (group: 'card' | 'sub') =>
  group === 'card'
    ? 'pointer-fine:opacity-0 pointer-fine:pointer-events-none pointer-fine:group-hover/card:opacity-100 pointer-fine:group-hover/card:pointer-events-auto pointer-fine:focus-visible:opacity-100 pointer-fine:focus-visible:pointer-events-auto'
    : 'pointer-fine:opacity-0 pointer-fine:pointer-events-none pointer-fine:group-hover/sub:opacity-100 pointer-fine:group-hover/sub:pointer-events-auto pointer-fine:focus-visible:opacity-100 pointer-fine:focus-visible:pointer-events-auto';

export function CompletionCircle({ todo, size }: { todo: TodoRow; size: 'card' | 'sub' }) {
  const toggleTodo = useTaskStore((s) => s.toggleTodo);
  const done = Boolean(todo.completed);
  const box = size === 'card' ? 'h-5 w-5' : 'h-4 w-4';
  const steady = useSteadyClick<HTMLButtonElement>(() => runAction(toggleTodo(todo.id)));
  return (
    <button
      type="button"
      ref={steady.ref}
      onPointerMove={steady.onPointerMove}
      title={done ? '标记为未完成' : '标记为已完成'}
      className={`flex ${box} shrink-0 items-center justify-center rounded-full border-[1.5px] transition-colors ${
        done ? 'border-sky-500 bg-sky-500' : 'border-slate-300 hover:border-sky-400'
      }`}
      onClick={steady.onClick}
    >
      {done && <Check size={size === 'card' ? 12 : 9} strokeWidth={3.5} className="text-[#fff]" />}
    </button>
  );
}

export function TagPill({ tag, compact }: { tag: TagRow; compact?: boolean }) {
  const setView = useTaskStore((s) => s.setView);
  return (
    <button
      type="button"
      title={`查看标签「${tag.name}」的任务`}
      className={`inline-flex max-w-[8rem] items-center gap-1 rounded-full border border-slate-200 bg-white ${
        compact ? 'px-1.5' : 'px-2'
      } leading-4 text-slate-500 hover:border-sky-300 hover:bg-sky-50 hover:text-sky-600`}
      onClick={(e) => {
        e.stopPropagation();
        setView({ type: 'tags', ids: [tag.id] });
      }}
    >
      <span className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: tag.color }} />
      <span className="truncate">{tag.name}</span>
    </button>
  );
}

export function PriorityPill({ priority, compact }: { priority: number; compact?: boolean }) {
  const style = priorityStyle(priority);
  return (
    <span className={`rounded-full ${compact ? 'px-1.5' : 'px-2'} leading-4 ${style.classes}`}>{style.name}优先级</span>
  );
}

/** The task's tags in link order; links to unknown tags are skipped. */
export function useTodoTags(todoId: number): TagRow[] {
  const tags = useTaskStore((s) => s.tags);
  const todoTags = useTaskStore((s) => s.todoTags);
  return useMemo(() => {
    const byId = new Map(tags.map((t) => [t.id, t]));
    return todoTags
      .filter((l) => l.todo_id === todoId)
      .map((l) => byId.get(l.tag_id))
      .filter((t): t is TagRow => t !== undefined);
  }, [tags, todoTags, todoId]);
}

export function TaskCard({
  todo,
  showList = false,
  showCompletedAt = false,
  completedTimeOnly = false,
  drag,
  selection,
  onContextMenu,
}: TaskCardProps) {
  const selectedId = useTaskStore((s) => s.selectedId);
  const todos = useTaskStore((s) => s.todos);
  const lists = useTaskStore((s) => s.lists);
  const thumbs = useTaskStore((s) => s.thumbs[todo.id]);
  const select = useTaskStore((s) => s.select);
  const deleteTodo = useTaskStore((s) => s.deleteTodo);
  const reorderSubtask = useTaskStore((s) => s.reorderSubtask);
  const tags = useTodoTags(todo.id);

  const subtasks = useMemo(() => todos.filter((t) => t.parent_id === todo.id), [todos, todo.id]);
  const subListRef = useRef<HTMLDivElement>(null);
  const subIds = useRef<number[]>([]);
  subIds.current = subtasks.map((s) => s.id);
  const getRoot = useCallback(() => subListRef.current, []);
  const getScrollEl = useCallback(() => document.querySelector<HTMLElement>('[data-main-scroll]'), []);
  const subDrag = useDragReorder({
    selector: '[data-sub-card]',
    getRoot,
    getScrollEl,
    getOrder: () => subIds.current,
    commit: (dragged, target, position) => runAction(reorderSubtask(dragged, target, position)),
  });

  const shownSubs = useMemo(() => {
    if (subDrag.preview?.key !== todo.id) return subtasks;
    const byId = new Map(subtasks.map((s) => [s.id, s]));
    return subDrag.preview.order.map((id) => byId.get(id)).filter((s): s is TodoRow => s !== undefined);
  }, [subDrag.preview, subtasks, todo.id]);

  const done = Boolean(todo.completed);
  const overdue = isOverdue(todo.due_at, todo.completed);
  const selected = selectedId === todo.id;
  const dragging = drag?.dragging ?? false;
  const listName = showList ? (lists.find((l) => l.id === todo.list_id)?.name ?? '未知列表') : null;
  const doneLabel = showCompletedAt ? completionLabel(todo, completedTimeOnly) : null;
  const hasFacts =
    Boolean(todo.due_at) ||
    Boolean(todo.flagged) ||
    todo.priority > 0 ||
    Boolean(todo.note) ||
    tags.length > 0 ||
    Boolean(todo.repeat_rule) ||
    listName !== null ||
    doneLabel !== null;

  const rowProps = drag && !selection ? drag.rowProps : undefined;
  const background = dragging
    ? draggingClass
    : selected
      ? 'bg-sky-100/70'
      : 'hover:bg-sky-100/50';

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
        <CompletionCircle todo={todo} size="card" />
        <div className="min-w-0 flex-1 cursor-pointer" onClick={() => select(todo.id)}>
          <button
            type="button"
            data-drag-ok=""
            title={todo.title}
            className={`block w-full truncate text-left text-[14.5px] leading-5 ${
              done ? 'text-slate-400 line-through' : 'text-slate-800'
            } ${dragging ? 'cursor-grabbing' : ''}`}
          >
            {todo.title}
          </button>
          {hasFacts && (
            <div className="mt-1 flex flex-wrap items-center gap-x-2 gap-y-1 text-[11px] text-slate-400">
              {listName !== null && (
                <span className="max-w-[8rem] truncate rounded-full bg-slate-100 px-2 leading-4" title={listName}>
                  {listName}
                </span>
              )}
              {doneLabel && <span>{doneLabel}</span>}
              {Boolean(todo.flagged) && <Flag size={11} className="text-orange-500" />}
              {todo.due_at && (
                <span className={overdue ? 'text-red-500' : 'text-slate-400'}>
                  {dueLabel(todo.due_at)}
                  {overdue ? ' · 已逾期' : ''}
                </span>
              )}
              {todo.repeat_rule && (
                <span className="inline-flex items-center">
                  <Repeat size={10} />
                  &nbsp;{repeatLabel(todo.repeat_rule)}
                </span>
              )}
              {tags.map((tag) => (
                <TagPill key={tag.id} tag={tag} />
              ))}
              {todo.priority > 0 && <PriorityPill priority={todo.priority} />}
              {todo.note && (
                <span title={todo.note} className="inline-flex">
                  <StickyNote size={12} className="fill-amber-100 text-amber-500" />
                </span>
              )}
            </div>
          )}
        </div>
        <button
          type="button"
          title="删除"
          className={`shrink-0 rounded-md p-1 text-slate-300 transition-opacity hover:bg-red-50 hover:text-red-500 ${hoverRevealClass('card')}`}
          onClick={() => runAction(deleteTodo(todo.id))}
        >
          <Trash2 size={13} />
        </button>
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
