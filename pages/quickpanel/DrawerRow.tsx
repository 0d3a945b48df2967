import type { MouseEvent } from 'react';
import { ChevronDown, ChevronsUp, ChevronUp, Circle, Flag, Image as ImageIcon, ListChecks, type LucideIcon } from 'lucide-react';
import type { TodoRow } from '../data';
import { dueLabel, isOverdue } from '../data/time';
import { priorityStyle } from '../ui/priorityStyles';

const priorityIcons: Record<number, { icon: LucideIcon; className: string }> = {
  3: { icon: ChevronsUp, className: 'text-red-500' },
  2: { icon: ChevronUp, className: 'text-amber-500' },
  1: { icon: ChevronDown, className: 'text-sky-500' },
};

export interface DrawerRowProps {
  todo: TodoRow;
  subtaskCount: number;
  hasImages: boolean;
  onComplete(todo: TodoRow): void;
  onOpen(todo: TodoRow): void;
  onMenu(todo: TodoRow, e: MouseEvent): void;
}

export function DrawerRow({ todo, subtaskCount, hasImages, onComplete, onOpen, onMenu }: DrawerRowProps) {
  const priority = priorityIcons[todo.priority];
  const PriorityIcon = priority?.icon;
  return (
    <div
      data-drawer-row={todo.id}
      className="flex items-center gap-2 rounded-md p-1.5 hover:bg-slate-100"
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(todo, e);
      }}
    >
      <button type="button" title="完成" className="shrink-0 text-slate-300 hover:text-sky-500" onClick={() => onComplete(todo)}>
        <Circle size={15} />
      </button>
      <button
        type="button"
        data-drawer-title=""
        title={todo.title}
        className="min-w-0 flex-1 truncate text-left text-[12px] hover:text-sky-600"
        onClick={() => onOpen(todo)}
      >
        {todo.title}
      </button>
      {subtaskCount > 0 && (
        <span className="flex shrink-0 items-center gap-0.5 text-[10px] text-slate-400" title={`${subtaskCount} 条子任务`}>
          <ListChecks size={10} />
          {subtaskCount}
        </span>
      )}
      {PriorityIcon && (
        <span className="shrink-0" title={`${priorityStyle(todo.priority).name}优先级`}>
          <PriorityIcon size={11} className={priority.className} />
        </span>
      )}
      {hasImages && (
        <span className="shrink-0" title="含图片">
          <ImageIcon size={11} className="text-slate-400" />
        </span>
      )}
      {!!todo.flagged && <Flag size={11} className="shrink-0 text-amber-500" />}
      {todo.due_at && (
        <span className={`shrink-0 text-[10px] ${isOverdue(todo.due_at, todo.completed) ? 'text-red-500' : 'text-slate-400'}`}>
          {dueLabel(todo.due_at)}
        </span>
      )}
    </div>
  );
}
