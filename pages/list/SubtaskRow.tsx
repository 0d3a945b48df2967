import { Flag, Repeat, Trash2 } from 'lucide-react';
import type { TodoRow } from '../data/db';
import { dueLabel, isOverdue, repeatLabel } from '../data/time';
import { runAction, useTaskStore } from '../store';
import { CompletionCircle, PriorityPill, TagPill, draggingClass, hoverRevealClass, useTodoTags, type RowDrag } from './TaskCard';
import { ThumbStrip } from './ThumbStrip';

export interface SubtaskRowProps {
  sub: TodoRow;
  drag?: RowDrag;
}

export function SubtaskRow({ sub, drag }: SubtaskRowProps) {
  const selected = useTaskStore((s) => s.selectedId === sub.id);
  const thumbs = useTaskStore((s) => s.thumbs[sub.id]);
  const select = useTaskStore((s) => s.select);
  const deleteTodo = useTaskStore((s) => s.deleteTodo);
  const tags = useTodoTags(sub.id);
  const done = Boolean(sub.completed);
  const overdue = isOverdue(sub.due_at, sub.completed);
  const dragging = drag?.dragging ?? false;
  const hasFacts = Boolean(sub.flagged) || Boolean(sub.due_at) || sub.priority > 0 || tags.length > 0 || Boolean(sub.repeat_rule);

  return (
    <div
      data-sub-card=""
      data-todo-id={sub.id}
      {...drag?.rowProps}
      className={`group/sub rounded-lg px-2 py-1.5 ${dragging ? draggingClass : selected ? 'bg-sky-100/80' : ''}`}
    >
      <div className="flex items-center gap-2">
        <CompletionCircle todo={sub} size="sub" />
        <button
          type="button"
          data-drag-ok=""
          title={sub.title}
          className={`min-w-0 flex-1 truncate text-left text-[12.5px] ${
            done ? 'text-slate-400 line-through' : 'text-slate-700'
          } ${dragging ? 'cursor-grabbing' : ''}`}
          onClick={() => select(sub.id)}
        >
          {sub.title}
        </button>
        <button
          type="button"
          title="删除子任务"
          className={`shrink-0 rounded-md p-0.5 text-slate-300 transition-opacity hover:bg-red-50 hover:text-red-500 ${hoverRevealClass('sub')}`}
          onClick={() => runAction(deleteTodo(sub.id))}
        >
          <Trash2 size={11} />
        </button>
      </div>
      {hasFacts && (
        <div className="mt-0.5 ml-6 flex flex-wrap items-center gap-x-2 gap-y-1 text-[10.5px] text-slate-400">
          {Boolean(sub.flagged) && <Flag size={10} className="text-orange-500" />}
          {sub.due_at && (
            <span className={overdue ? 'text-red-500' : 'text-slate-300'}>
              {dueLabel(sub.due_at)}
              {overdue ? ' · 逾期' : ''}
            </span>
          )}
          {sub.repeat_rule && (
            <span className="inline-flex items-center">
              <Repeat size={9} />
              &nbsp;{repeatLabel(sub.repeat_rule)}
            </span>
          )}
          {tags.map((tag) => (
            <TagPill key={tag.id} tag={tag} compact />
          ))}
          {sub.priority > 0 && <PriorityPill priority={sub.priority} compact />}
        </div>
      )}
      {thumbs && thumbs.length > 0 && (
        <ThumbStrip items={thumbs} size={40} className="mt-1 ml-6 gap-1" onStripClick={() => select(sub.id)} />
      )}
    </div>
  );
}
