// The rows of a backup, made ready before the import writes any of them.
//
// `parseBackup` checks the envelope and what every file must carry. Of the rest,
// the database refuses some faults itself (a missing value, an id given twice in
// lists or tags, a reference to a row the file lacks), and its own text is passed
// on. A value the tables keep as the file meant it is taken, in the form the
// column stores it: a number in a text column as its text, a number written as a
// text ("1", " 2.5") in a number column as that number, true and false in a flag
// as 1 and 0 (SQLite's column affinity stores the first two so; converting them
// here makes both engines store and read back the same value). What would be
// stored as something else, or read back otherwise, is refused with the place
// named in the user's language:
// - a text that is no number in a number column ("true", "high": kept as a text
//   that every view reads as 0), a flag other than 0 or 1, a fraction as an id,
//   an object or an array (an array became a blob that blanked the page);
// - a whole number beyond 2^53, which the pages cannot hold exactly, and an id so
//   high that the ids the database hands out after it would soon pass 2^53;
// - a task shown nowhere: its own parent, or a subtask of a subtask.
// A live subtask under a parent in the recycle bin is taken: it is a state the
// data can hold, and it stays with its parent (back from the bin with it, purged
// with it). A task or image id given twice keeps its later row, as the inserts
// would: the earlier copies are dropped first, so only what is stored is checked
// and inserted.
import type { BackupData } from './backup';

type Loose = Record<string, unknown>;

/**
 * `id`: the row's own id, a whole number up to `maxBackupId`; `ref`: a reference
 * to one, a whole number the pages can hold; `num`: any number; `flag`: 0 or 1.
 */
type Kind = 'id' | 'ref' | 'num' | 'flag' | 'text';

type TableKey = keyof BackupData;

/** Each table's columns as the import binds them, and what a row is called in a message. */
const tables: Record<TableKey, { label: string; kinds: Record<string, Kind> }> = {
  lists: {
    label: '列表',
    kinds: { id: 'id', name: 'text', sort_order: 'num', is_default: 'flag', created_at: 'text' },
  },
  todos: {
    label: '待办',
    kinds: {
      id: 'id',
      list_id: 'ref',
      parent_id: 'ref',
      title: 'text',
      note: 'text',
      due_at: 'text',
      repeat_rule: 'text',
      flagged: 'flag',
      priority: 'num',
      completed: 'flag',
      completed_at: 'text',
      notified_at: 'text',
      sort_order: 'num',
      created_at: 'text',
      updated_at: 'text',
      deleted_at: 'text',
    },
  },
  tags: { label: '标签', kinds: { id: 'id', name: 'text', color: 'text', sort_order: 'num' } },
  todo_tags: { label: '标签关联', kinds: { todo_id: 'ref', tag_id: 'ref' } },
  images: {
    label: '图片',
    kinds: {
      id: 'id',
      todo_id: 'ref',
      file_name: 'text',
      data: 'text',
      thumb: 'text',
      sort_order: 'num',
      created_at: 'text',
    },
  },
};

/**
 * The highest id a backup may give a row. The database hands out the ids after
 * the highest one a table has held, and the pages hold ids as doubles: past 2^53
 * two new tasks would share one id in the page, and a click on one would act on
 * the other. The margin leaves room for some 7 × 10^12 rows more.
 */
export const maxBackupId = 9_000_000_000_000_000;

const expected: Record<Kind, string> = { id: '整数', ref: '整数', num: '数字', flag: ' 0 或 1', text: '文本' };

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

const isRowId = (id: unknown): id is number => Number.isSafeInteger(id) && (id as number) <= maxBackupId;

/** "待办 12 " for a row with an id it may keep, else its place in the file: "标签关联第 3 项". */
function rowName(label: string, row: Loose, index: number): string {
  return isRowId(row.id) ? `${label} ${String(row.id)} ` : `${label}第 ${index + 1} 项`;
}

/**
 * A text that SQLite's numeric affinity stores as a number: a decimal literal with
 * an optional sign, fraction and exponent, white space around it allowed. Anything
 * else ("0x10", "1,5", "Infinity", "") a number column keeps as a text.
 */
const numericText = /^[ \t\n\v\f\r]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?[ \t\n\v\f\r]*$/;

/**
 * The value as the column stores it, or a failure naming the place. A missing
 * value or null is left to the database: the column's default, or its refusal.
 */
function fitted(value: unknown, kind: Kind, place: string): unknown {
  if (value === undefined || value === null) return value;
  if (kind === 'flag' && typeof value === 'boolean') return value ? 1 : 0;
  const refuse = (): never => fail(`${place}是${describeValue(value)}，应为${expected[kind]}`);
  let number: number;
  if (typeof value === 'number') number = value;
  else if (typeof value !== 'string') return refuse();
  else if (kind === 'text') return value;
  else if (numericText.test(value)) number = Number(value);
  else return refuse();
  if (Number.isInteger(number) && !Number.isSafeInteger(number)) fail(`${place}超出了能准确保存的整数范围`);
  if (!Number.isFinite(number)) refuse();
  switch (kind) {
    case 'text':
      return String(number);
    case 'num':
      return number;
    case 'flag':
      return number === 0 || number === 1 ? number : refuse();
    case 'ref':
      return Number.isInteger(number) ? number : refuse();
    case 'id':
      if (!Number.isInteger(number)) refuse();
      if (number > maxBackupId) {
        fail(`${place}是 ${String(number)}，超过了 id 的上限 ${String(maxBackupId)}：此后新建的条目将无法得到准确的 id`);
      }
      return number;
  }
}

interface Entry {
  row: Loose;
  /** Its place in the file's array, for a row that has no id to be named by. */
  index: number;
}

/**
 * A table's records, each with its place in the file and its id as stored; of a
 * task or image id given twice only the later row, where that row stands.
 */
function entries(key: TableKey, rows: readonly unknown[]): Entry[] {
  const { label, kinds } = tables[key];
  const all = rows.map((row, index) => {
    if (typeof row !== 'object' || row === null || Array.isArray(row)) fail(`${label}第 ${index + 1} 项不是有效的记录`);
    const entry = { row: { ...row } as Loose, index };
    if ('id' in kinds && 'id' in entry.row) {
      entry.row.id = fitted(entry.row.id, kinds.id, `${rowName(label, row as Loose, index)}的「id」`);
    }
    return entry;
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

/** The rows of one table, every value in the form its column stores it. */
function fittedRows(key: TableKey, rows: unknown): Loose[] {
  if (!Array.isArray(rows)) fail(`缺少「${key}」部分`);
  const { label, kinds } = tables[key];
  return entries(key, rows).map(({ row, index }) => {
    const name = rowName(label, row, index);
    for (const [column, kind] of Object.entries(kinds)) {
      if (column !== 'id' && column in row) row[column] = fitted(row[column], kind, `${name}的「${column}」`);
    }
    return row;
  });
}

/** A task shown nowhere: its own parent, or below a subtask. */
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
