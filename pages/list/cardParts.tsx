import { useMemo } from 'react';
import { Check, Flag, Repeat, StickyNote, Trash2 } from 'lucide-react';
import type { TagRow, TodoRow } from '../data/backend';
import { dueLabel, isOverdue, repeatLabel } from '../data/time';
import { runAction, useTaskStore } from '../store';
import { priorityStyle } from '../ui/priorityStyles';
import { useSteadyClick } from '../ui/useSteadyClick';
import { tagLinksOf } from '../store/rowIndex';
import type { RowDragProps } from './useDragReorder';

/** The pieces a task card and its subtask rows have in common. */

export interface RowDrag {
  dragging: boolean;
  rowProps: RowDragProps;
}

/** Cards are the list's rows; subtask rows sit inside a card, smaller and quieter. */
export type RowKind = 'card' | 'sub';

/** The look of a lifted row, shared by cards and subtask rows. */
export const draggingClass = 'relative z-30 bg-white shadow-lg ring-1 ring-sky-200';

// On a mouse the delete button appears with hover; on touch it always shows.
// Tailwind only sees whole class names, so each hover group is spelled out.
const hoverReveal: Record<RowKind, string> = {
  card: 'pointer-fine:opacity-0 pointer-fine:pointer-events-none pointer-fine:group-hover/card:opacity-100 pointer-fine:group-hover/card:pointer-events-auto pointer-fine:focus-visible:opacity-100 pointer-fine:focus-visible:pointer-events-auto',
  sub: 'pointer-fine:opacity-0 pointer-fine:pointer-events-none pointer-fine:group-hover/sub:opacity-100 pointer-fine:group-hover/sub:pointer-events-auto pointer-fine:focus-visible:opacity-100 pointer-fine:focus-visible:pointer-events-auto',
};

const deleteLook: Record<RowKind, { title: string; padding: string; iconPx: number }> = {
  card: { title: '删除', padding: 'p-1', iconPx: 13 },
  sub: { title: '删除子任务', padding: 'p-0.5', iconPx: 11 },
};

/** Moves the task to the recycle bin; on a mouse it shows only while its row is hovered. */
export function DeleteButton({ todoId, kind }: { todoId: number; kind: RowKind }) {
  const deleteTodo = useTaskStore((s) => s.deleteTodo);
  const look = deleteLook[kind];
  return (
    <button
      type="button"
      title={look.title}
      className={`shrink-0 rounded-md ${look.padding} text-slate-300 transition-opacity hover:bg-red-50 hover:text-red-500 ${hoverReveal[kind]}`}
      onClick={() => runAction(deleteTodo(todoId))}
    >
      <Trash2 size={look.iconPx} />
    </button>
  );
}

export function CompletionCircle({ todo, kind }: { todo: TodoRow; kind: RowKind }) {
  const toggleTodo = useTaskStore((s) => s.toggleTodo);
  const done = Boolean(todo.completed);
  const box = kind === 'card' ? 'h-5 w-5' : 'h-4 w-4';
  const steadyClick = useSteadyClick<HTMLButtonElement>(() => runAction(toggleTodo(todo.id)));
  return (
    <button
      type="button"
      {...steadyClick}
      title={done ? '标记为未完成' : '标记为已完成'}
      className={`flex ${box} shrink-0 items-center justify-center rounded-full border-[1.5px] transition-colors ${
        done ? 'border-sky-500 bg-sky-500' : 'border-slate-300 hover:border-sky-400'
      }`}
    >
      {done && <Check size={kind === 'card' ? 12 : 9} strokeWidth={3.5} className="text-[#fff]" />}
    </button>
  );
}

function TagPill({ tag, kind }: { tag: TagRow; kind: RowKind }) {
  const setView = useTaskStore((s) => s.setView);
  return (
    <button
      type="button"
      title={`查看标签「${tag.name}」的任务`}
      className={`inline-flex max-w-[8rem] items-center gap-1 rounded-full border border-slate-200 bg-white ${
        kind === 'sub' ? 'px-1.5' : 'px-2'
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

function PriorityPill({ priority, kind }: { priority: number; kind: RowKind }) {
  const style = priorityStyle(priority);
  return (
    <span className={`rounded-full ${kind === 'sub' ? 'px-1.5' : 'px-2'} leading-4 ${style.classes}`}>{style.name}优先级</span>
  );
}

/** The task's tags in link order; links to unknown tags are skipped. */
export function useTodoTags(todoId: number): TagRow[] {
  const tags = useTaskStore((s) => s.tags);
  const todoTags = useTaskStore((s) => s.todoTags);
  return useMemo(() => {
    const byId = new Map(tags.map((t) => [t.id, t]));
    return tagLinksOf(todoTags, todoId)
      .map((l) => byId.get(l.tag_id))
      .filter((t): t is TagRow => t !== undefined);
  }, [tags, todoTags, todoId]);
}

interface FactsLook {
  line: string;
  flagPx: number;
  repeatPx: number;
  /** Grey of a due that is not overdue. */
  dueGrey: string;
  overdueSuffix: string;
  showNote: boolean;
}

// A subtask row says less: a shorter overdue word, a lighter due and no note.
const factsLook: Record<RowKind, FactsLook> = {
  card: {
    line: 'mt-1 text-[11px]',
    flagPx: 11,
    repeatPx: 10,
    dueGrey: 'text-slate-400',
    overdueSuffix: ' · 已逾期',
    showNote: true,
  },
  sub: {
    line: 'mt-0.5 ml-6 text-[10.5px]',
    flagPx: 10,
    repeatPx: 9,
    dueGrey: 'text-slate-300',
    overdueSuffix: ' · 逾期',
    showNote: false,
  },
};

export interface TaskFactsProps {
  todo: TodoRow;
  tags: TagRow[];
  kind: RowKind;
  /** Shown first, as a pill, when given. */
  listName?: string | null;
  /** "完成于 …", shown after the list name when given. */
  doneLabel?: string | null;
}

/** The line of small facts under a title; nothing when there is nothing to say. */
export function TaskFacts({ todo, tags, kind, listName = null, doneLabel = null }: TaskFactsProps) {
  const look = factsLook[kind];
  const note = look.showNote ? todo.note : null;
  const hasFacts =
    Boolean(todo.due_at) ||
    Boolean(todo.flagged) ||
    todo.priority > 0 ||
    Boolean(note) ||
    tags.length > 0 ||
    Boolean(todo.repeat_rule) ||
    listName !== null ||
    doneLabel !== null;
  if (!hasFacts) return null;
  const overdue = isOverdue(todo.due_at, todo.completed);
  return (
    <div className={`${look.line} flex flex-wrap items-center gap-x-2 gap-y-1 text-slate-400`}>
      {listName !== null && (
        <span className="max-w-[8rem] truncate rounded-full bg-slate-100 px-2 leading-4" title={listName}>
          {listName}
        </span>
      )}
      {doneLabel && <span>{doneLabel}</span>}
      {Boolean(todo.flagged) && <Flag size={look.flagPx} className="text-orange-500" />}
      {todo.due_at && (
        <span className={overdue ? 'text-red-500' : look.dueGrey}>
          {dueLabel(todo.due_at)}
          {overdue ? look.overdueSuffix : ''}
        </span>
      )}
      {todo.repeat_rule && (
        <span className="inline-flex items-center">
          <Repeat size={look.repeatPx} />
          &nbsp;{repeatLabel(todo.repeat_rule)}
        </span>
      )}
      {tags.map((tag) => (
        <TagPill key={tag.id} tag={tag} kind={kind} />
      ))}
      {todo.priority > 0 && <PriorityPill priority={todo.priority} kind={kind} />}
      {note && (
        <span title={note} className="inline-flex">
          <StickyNote size={12} className="fill-amber-100 text-amber-500" />
        </span>
      )}
    </div>
  );
}
