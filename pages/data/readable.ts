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

/**
 * A table's column kinds as two parallel arrays, taken once: walking the kinds
 * object per row (`Object.entries`) allocated a pair for every column of every row,
 * which for 10,000 tasks cost 15-23 ms of each re-read in the program's web view.
 */
interface MendPlan {
  columns: string[];
  kinds: Kind[];
}

function planOf<T>(kinds: Partial<Record<keyof T, Kind>>): MendPlan {
  const entries = Object.entries(kinds) as [string, Kind][];
  return { columns: entries.map(([column]) => column), kinds: entries.map(([, kind]) => kind) };
}

function mendAll<T extends object>(rows: T[], { columns, kinds }: MendPlan): T[] {
  const n = columns.length;
  for (const row of rows) {
    const r = row as Record<string, unknown>;
    for (let c = 0; c < n; c++) {
      const column = columns[c];
      const value = r[column];
      const kind = kinds[c];
      if (kind === 'int') {
        // parent_id alone may be null; a text in an integer column reads as 0.
        if (typeof value !== 'number' && !(column === 'parent_id' && value === null))
          r[column] = column === 'parent_id' ? null : 0;
      } else if (typeof value !== 'string' && !(kind === 'text?' && value === null)) {
        r[column] = kind === 'text?' ? null : typeof value === 'number' ? String(value) : '';
      }
    }
  }
  return rows;
}

const todoPlan = planOf(todoKinds);
const listPlan = planOf(listKinds);
const tagPlan = planOf(tagKinds);
const imagePlan = planOf(imageKinds);

export function readableTodos(rows: TodoRow[]): TodoRow[] {
  return mendAll(rows, todoPlan);
}

export function readableLists(rows: ListRow[]): ListRow[] {
  return mendAll(rows, listPlan);
}

export function readableTags(rows: TagRow[]): TagRow[] {
  return mendAll(rows, tagPlan);
}

export function readableImages(rows: ImageRow[]): ImageRow[] {
  return mendAll(rows, imagePlan);
}
