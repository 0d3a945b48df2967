import type { TodoRow } from '../data/backend';
import { useTaskStore } from '../store';
import { CompletionCircle, DeleteButton, TaskFacts, draggingClass, useTodoTags, type RowDrag } from './cardParts';
import { ThumbStrip } from './ThumbStrip';

export interface SubtaskRowProps {
  sub: TodoRow;
  drag?: RowDrag;
}

export function SubtaskRow({ sub, drag }: SubtaskRowProps) {
  const selected = useTaskStore((s) => s.selectedId === sub.id);
  const thumbs = useTaskStore((s) => s.thumbs[sub.id]);
  const select = useTaskStore((s) => s.select);
  const tags = useTodoTags(sub.id);
  const done = Boolean(sub.completed);
  const dragging = drag?.dragging ?? false;

  return (
    <div
      data-sub-card=""
      data-todo-id={sub.id}
      {...drag?.rowProps}
      className={`group/sub rounded-lg px-2 py-1.5 ${dragging ? draggingClass : selected ? 'bg-sky-100/80' : ''}`}
    >
      <div className="flex items-center gap-2">
        <CompletionCircle todo={sub} kind="sub" />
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
        <DeleteButton todoId={sub.id} kind="sub" />
      </div>
      <TaskFacts todo={sub} tags={tags} kind="sub" />
      {thumbs && thumbs.length > 0 && (
        <ThumbStrip items={thumbs} size={40} className="mt-1 ml-6 gap-1" onStripClick={() => select(sub.id)} />
      )}
    </div>
  );
}
