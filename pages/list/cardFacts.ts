import type { TodoRow } from '../data/backend';

/** "完成于 …" from the completion time (or the last update), or null when there is none. */
export function completionLabel(
  todo: Pick<TodoRow, 'completed_at' | 'updated_at'>,
  { timeOnly }: { timeOnly: boolean },
): string | null {
  const text = todo.completed_at || todo.updated_at || '';
  if (text.length < 10) return null;
  return `完成于 ${timeOnly ? text.slice(11, 16) : text.slice(0, 16)}`;
}
