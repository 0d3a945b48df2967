import type { MouseEvent as ReactMouseEvent } from 'react';
import { ChevronDown, ChevronRight } from 'lucide-react';
import type { TodoRow } from '../data/backend';
import { useTaskStore } from '../store';
import type { ListGroup } from '../store/viewModel';
import { ClearCompletedButton } from './ClearCompletedButton';
import { TaskCard } from './TaskCard';

export interface CompletedSectionProps {
  items: TodoRow[];
  groups: ListGroup[] | null;
  onCardContextMenu: (e: ReactMouseEvent, todo: TodoRow) => void;
}

export function CompletedSection({ items, groups, onCardContextMenu }: CompletedSectionProps) {
  const showCompleted = useTaskStore((s) => s.showCompleted);
  const isListView = useTaskStore((s) => s.view.type === 'list');
  const setShowCompleted = useTaskStore((s) => s.setShowCompleted);
  if (items.length === 0) return null;

  const heading = ` 已完成 ${items.length} 项`;
  if (!showCompleted) {
    return (
      <button
        type="button"
        data-completed-toggle=""
        className="mt-3 flex items-center gap-0.5 text-xs text-slate-400 hover:text-slate-600"
        onClick={() => setShowCompleted(true)}
      >
        <ChevronRight size={13} />
        {heading}
      </button>
    );
  }

  const card = (todo: TodoRow) => <TaskCard key={todo.id} todo={todo} onContextMenu={(e) => onCardContextMenu(e, todo)} />;
  return (
    <div className="mt-3" data-completed-section="">
      <div className="flex items-center">
        <button
          type="button"
          data-completed-toggle=""
          className="flex items-center gap-0.5 text-xs text-slate-400 hover:text-slate-600"
          onClick={() => setShowCompleted(false)}
        >
          <ChevronDown size={13} />
          {heading}
        </button>
        {isListView && (
          <ClearCompletedButton
            title="清除当前列表的已完成项"
            className="ml-auto flex items-center gap-1 text-xs text-slate-400 hover:text-red-500"
          />
        )}
      </div>
      <div className="mt-2 opacity-70">
        {groups && groups.length > 0 ? (
          <div className="flex flex-col gap-4">
            {groups.map((g) => (
              <div key={g.list.id}>
                <div className="mb-1 text-xs text-slate-400">{g.list.name}</div>
                <div className="flex flex-col gap-0.5">{g.items.map(card)}</div>
              </div>
            ))}
          </div>
        ) : (
          <div className="flex flex-col gap-0.5">{items.map(card)}</div>
        )}
      </div>
    </div>
  );
}
