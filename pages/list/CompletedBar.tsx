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

  const heading = ` 已完成 ${count} 项`;
  if (!expanded) {
    return (
      <button
        type="button"
        data-completed-toggle=""
        className="flex items-center gap-0.5 text-xs text-slate-400 hover:text-slate-600"
        onClick={() => setShowCompleted(true)}
      >
        <ChevronRight size={13} />
        {heading}
      </button>
    );
  }
  return (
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
  );
}
