import { ChevronDown, ChevronRight } from 'lucide-react';
import { useTaskStore } from '../store';
import { ClearCompletedButton } from './ClearCompletedButton';

export interface CompletedBarProps {
  /** How many done items the section holds. */
  count: number;
  expanded: boolean;
}

/**
 * The completed section's bar: collapsed, a button that opens it; expanded, the header
 * row that closes it (with " 清除已完成" in a list view). The section's cards are rows
 * of the task column (listRows), so a long section is windowed with the rest.
 */
export function CompletedBar({ count, expanded }: CompletedBarProps) {
  const isListView = useTaskStore((s) => s.view.type === 'list');
  const setShowCompleted = useTaskStore((s) => s.setShowCompleted);

  // One button opens and closes the section; expanded, it heads the section's row.
  const toggle = (
    <button
      type="button"
      data-completed-toggle=""
      className="flex items-center gap-0.5 text-xs text-slate-400 hover:text-slate-600"
      onClick={() => setShowCompleted(!expanded)}
    >
      {expanded ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
      {` 已完成 ${count} 项`}
    </button>
  );
  if (!expanded) return toggle;
  return (
    <div className="flex items-center">
      {toggle}
      {isListView && (
        <ClearCompletedButton
          title="清除当前列表的已完成项"
          className="ml-auto flex items-center gap-1 text-xs text-slate-400 hover:text-red-500"
        />
      )}
    </div>
  );
}
