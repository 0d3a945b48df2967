// The rows of a backup, made ready before the import writes any of them.
//
// `parseBackup` checks the envelope and what every file must carry. Of the rest,
// the database refuses some faults itself (a missing value, an id given twice in
// lists or tags, a reference to a row the file lacks), and its own text is passed
// on. What it would store but no view could show, or not as the file wrote it, is
// refused here, with the place named in the user's language:
// - a value that is not of its column's kind: 0 or 1 for a flag (true and false
//   are taken as 1 and 0), a whole number the pages can hold exactly (a number
//   beyond 2^53 reads back as another number), a text (a number in a text column
//   comes back as a text, an array became a blob that blanked the page);
// - a task shown nowhere: its own parent, a subtask of a subtask, a live subtask
//   under a parent in the recycle bin (the start-up purge would then take it).
// A task or image id given twice keeps its later row, as the inserts would: the
// earlier copies are dropped first, so only what is stored is checked and inserted.
import type { BackupData } from './backup';

type Loose = Record<string, unknown>;

/** `id`: a whole number within ±(2^53 − 1); `int`: the same for other numbers; `flag`: 0 or 1. */
type Kind = 'id' | 'int' | 'flag' | 'text';

type TableKey = keyof BackupData;

/** Each table's columns as the import binds them, and what a row is called in a message. */
const tables: Record<TableKey, { label: string; kinds: Record<string, Kind> }> = {
  lists: {
    label: '列表',
    kinds: { id: 'id', name: 'text', sort_order: 'int', is_default: 'flag', created_at: 'text' },
  },
  todos: {
    label: '待办',
    kinds: {
      id: 'id',
      list_id: 'id',
      parent_id: 'id',
      title: 'text',
      note: 'text',
      due_at: 'text',
      repeat_rule: 'text',
      flagged: 'flag',
      priority: 'int',
      completed: 'flag',
      completed_at: 'text',
      notified_at: 'text',
      sort_order: 'int',
      created_at: 'text',
      updated_at: 'text',
      deleted_at: 'text',
    },
  },
  tags: { label: '标签', kinds: { id: 'id', name: 'text', color: 'text', sort_order: 'int' } },
  todo_tags: { label: '标签关联', kinds: { todo_id: 'id', tag_id: 'id' } },
  images: {
    label: '图片',
    kinds: {
      id: 'id',
      todo_id: 'id',
      file_name: 'text',
      data: 'text',
      thumb: 'text',
      sort_order: 'int',
      created_at: 'text',
    },
  },
};

const expected: Record<Kind, string> = { id: '整数', int: '整数', flag: ' 0 或 1', text: '文本' };

export const backupRowPrefix = '备份数据异常：';

function fail(text: string): never {
  throw new Error(backupRowPrefix + text);
}

// A number stands apart from the Chinese around it by a space, as the ids in the
// other messages do; a text is shown in quotes.
function describeValue(value: unknown): string {
  if (Array.isArray(value)) return '数组';
  if (typeof value === 'object' && value !== null) return '对象';
  if (typeof value === 'boolean') return '布尔值';
  if (typeof value === 'string') return `“${value.length > 20 ? `${value.slice(0, 20)}…` : value}”`;
  return ` ${String(value)}`;
}

/** "待办 12 " for a row with an id the pages can hold, else its place in the file: "标签关联第 3 项". */
function rowName(label: string, row: Loose, index: number): string {
  return Number.isSafeInteger(row.id) ? `${label} ${String(row.id)} ` : `${label}第 ${index + 1} 项`;
}

/**
 * The value as the column stores it, or a failure naming the place. A missing
 * value or null is left to the database: the column's default, or its refusal.
 */
function fitted(value: unknown, kind: Kind, place: string): unknown {
  if (value === undefined || value === null) return value;
  if (kind === 'flag' && typeof value === 'boolean') return value ? 1 : 0;
  if (kind === 'text') {
    if (typeof value !== 'string') fail(`${place}是${describeValue(value)}，应为文本`);
    return value;
  }
  const whole = typeof value === 'number' && Number.isInteger(value);
  if (!whole || (kind === 'flag' && value !== 0 && value !== 1)) fail(`${place}是${describeValue(value)}，应为${expected[kind]}`);
  if (!Number.isSafeInteger(value)) fail(`${place}超出了能准确保存的整数范围`);
  return value;
}

interface Entry {
  row: Loose;
  /** Its place in the file's array, for a row that has no id to be named by. */
  index: number;
}

/**
 * A table's records, each with its place in the file; of a task or image id given
 * twice only the later row, where that row stands.
 */
function entries(key: TableKey, rows: readonly unknown[]): Entry[] {
  const all = rows.map((row, index) => {
    if (typeof row !== 'object' || row === null || Array.isArray(row))
      fail(`${tables[key].label}第 ${index + 1} 项不是有效的记录`);
    return { row: row as Loose, index };
  });
  if (key !== 'todos' && key !== 'images') return all;
  // An image without an id gets a new one from the database; it replaces nothing.
  const byId = new Map<unknown, Entry>();
  for (const entry of all) {
    const id = entry.row.id ?? Symbol('new image');
    byId.delete(id);
    byId.set(id, entry);
  }
  return [...byId.values()];
}

/** The rows of one table with every value checked against its column; booleans of flags become 1 and 0. */
function fittedRows(key: TableKey, rows: unknown): Loose[] {
  if (!Array.isArray(rows)) fail(`缺少「${key}」部分`);
  const { label, kinds } = tables[key];
  return entries(key, rows).map(({ row, index }) => {
    const name = rowName(label, row, index);
    const out: Loose = { ...row };
    for (const [column, kind] of Object.entries(kinds)) {
      if (column in row) out[column] = fitted(row[column], kind, `${name}的「${column}」`);
    }
    return out;
  });
}

/** A task shown nowhere: its own parent, below a subtask, or live under a parent in the bin. */
function checkTaskPlaces(todos: readonly Loose[]): void {
  const byId = new Map(todos.map((t) => [t.id, t]));
  for (const t of todos) {
    const parentId = t.parent_id ?? null;
    if (parentId === null) continue;
    const id = String(t.id);
    if (parentId === t.id) fail(`待办 ${id} 以自己为父任务`);
    // A parent the file lacks is the database's to refuse.
    const parent = byId.get(parentId);
    if (!parent) continue;
    if ((parent.parent_id ?? null) !== null) fail(`待办 ${id} 的父任务 ${String(parentId)} 本身是子任务（子任务只能有一层）`);
    if ((t.deleted_at ?? null) === null && (parent.deleted_at ?? null) !== null) {
      fail(`待办 ${id} 未删除，但它的父任务 ${String(parentId)} 在回收站中`);
    }
  }
}

/**
 * The rows the import writes: the later row of a task or image id given twice,
 * every value as its column stores it. Fails with the first fault, in Chinese.
 * Runs before anything is written, so a refused file leaves the database alone.
 */
export function prepareBackupRows(data: BackupData): BackupData {
  const lists = fittedRows('lists', data.lists);
  const todos = fittedRows('todos', data.todos);
  const tags = fittedRows('tags', data.tags);
  const todoTags = fittedRows('todo_tags', data.todo_tags);
  const images = fittedRows('images', data.images);
  checkTaskPlaces(todos);
  return { lists, todos, tags, todo_tags: todoTags, images } as unknown as BackupData;
}
