// Rows as the views can read them. The pages write only numbers, texts and nulls,
// but a database may hold anything another program, an old build or a restore of
// a broken file put there: a blob in `repeat_rule` once made every card throw and
// the page stay blank after every reload. The rows the views read pass through
// here: a value of the wrong kind is dropped (null, or the column's empty value)
// and the rest of the row shows as usual. The rows are fresh from the engine and
// are mended in place; a sound row costs one type test per column.
import type { ImageRow, ListRow, TagRow, TodoRow } from './backend';

type Kind = 'text' | 'text?' | 'int';

const todoKinds: Partial<Record<keyof TodoRow, Kind>> = {
  parent_id: 'int',
  list_id: 'int',
  title: 'text',
  note: 'text',
  due_at: 'text?',
  repeat_rule: 'text?',
  flagged: 'int',
  priority: 'int',
  completed: 'int',
  completed_at: 'text?',
  notified_at: 'text?',
  sort_order: 'int',
  created_at: 'text',
  updated_at: 'text',
  deleted_at: 'text?',
};
const listKinds: Partial<Record<keyof ListRow, Kind>> = {
  name: 'text',
  sort_order: 'int',
  is_default: 'int',
  created_at: 'text',
};
const tagKinds: Partial<Record<keyof TagRow, Kind>> = { name: 'text', color: 'text', sort_order: 'int' };
const imageKinds: Partial<Record<keyof ImageRow, Kind>> = {
  file_name: 'text',
  data: 'text?',
  thumb: 'text?',
  sort_order: 'int',
  created_at: 'text',
};

function mend<T extends object>(row: T, kinds: Partial<Record<keyof T, Kind>>): T {
  const r = row as Record<string, unknown>;
  for (const [column, kind] of Object.entries(kinds) as [string, Kind][]) {
    const value = r[column];
    if (kind === 'int') {
      // parent_id alone may be null; a text in an integer column reads as 0.
      if (typeof value !== 'number' && !(column === 'parent_id' && value === null)) r[column] = column === 'parent_id' ? null : 0;
    } else if (typeof value !== 'string' && !(kind === 'text?' && value === null)) {
      r[column] = kind === 'text?' ? null : typeof value === 'number' ? String(value) : '';
    }
  }
  return row;
}

export function readableTodos(rows: TodoRow[]): TodoRow[] {
  for (const row of rows) mend(row, todoKinds);
  return rows;
}

export function readableLists(rows: ListRow[]): ListRow[] {
  for (const row of rows) mend(row, listKinds);
  return rows;
}

export function readableTags(rows: TagRow[]): TagRow[] {
  for (const row of rows) mend(row, tagKinds);
  return rows;
}

export function readableImages(rows: ImageRow[]): ImageRow[] {
  for (const row of rows) mend(row, imageKinds);
  return rows;
}
