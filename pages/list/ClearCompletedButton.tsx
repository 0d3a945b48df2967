import { Trash2 } from 'lucide-react';
import { runAction, useTaskStore } from '../store';

export interface ClearCompletedButtonProps {
  /** What is cleared differs by place (all lists or the current one), so each place words its own tip. */
  title: string;
  className: string;
}

export function ClearCompletedButton({ title, className }: ClearCompletedButtonProps) {
  const clearCompleted = useTaskStore((s) => s.clearCompleted);
  return (
    <button type="button" title={title} className={className} onClick={() => runAction(clearCompleted())}>
      <Trash2 size={12} /> 清除已完成
    </button>
  );
}
