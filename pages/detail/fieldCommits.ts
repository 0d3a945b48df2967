// What leaving the title or note field writes. A title is trimmed and never
// emptied; a note is written exactly as typed, an emptied note as "".
import type { TodoRow } from '../data';
import type { TodoPatch } from '../store';

export function titleChange(todo: Pick<TodoRow, 'title'>, text: string): TodoPatch | null {
  const trimmed = text.trim();
  return trimmed !== '' && trimmed !== todo.title ? { title: trimmed } : null;
}

export function noteChange(todo: Pick<TodoRow, 'note'>, text: string): TodoPatch | null {
  return text !== todo.note ? { note: text } : null;
}
