// The rows of a backup, checked before the import writes any of them.
//
// `parseBackup` checks the envelope and what every file must carry; what it lets
// pass used to reach the database as it was: an array in a text column was stored
// as a blob that the views could not read (and a blank page after every reload),
// an object or a null entry failed with a script error, and a subtask of a subtask
// or a task that is its own parent was stored where no view shows it. Here every
// row is checked against what the tables hold — numbers, texts and nulls, the ids
// and references whole numbers that lead somewhere in the file, one level of
// subtasks — and the first fault is named in the user's language.
import type { BackupData } from './backup';

type Loose = Record<string, unknown>;

/**
 * How a column is checked. `ref`: a whole number (an id or a reference);
 * `required`: present and not null (a plain INSERT of the table would fail on a
 * null, or, for the tables inserted with OR REPLACE, the column has no default).
 */
interface ColumnRule {
  name: string;
  ref?: boolean;
  required?: boolean;
}

const col = (name: string, rule: Omit<ColumnRule, 'name'> = {}): ColumnRule => ({ name, ...rule });
const id = col('id', { ref: true, required: true });

type TableKey = keyof BackupData;

/** Each table's columns as the import binds them, and what a row is called in a message. */
const tables: Record<TableKey, { label: string; columns: ColumnRule[] }> = {
  lists: {
    label: '列表',
    columns: [
      id,
      col('name', { required: true }),
      col('sort_order', { required: true }),
      col('is_default', { required: true }),
      col('created_at', { required: true }),
    ],
  },
  todos: {
    label: '待办',
    columns: [
      id,
      col('list_id', { ref: true, required: true }),
      col('parent_id', { ref: true }),
      col('title', { required: true }),
      // The rest have defaults that INSERT OR REPLACE puts in place of a null.
      ...['note', 'due_at', 'repeat_rule', 'flagged', 'priority', 'completed', 'completed_at', 'notified_at']
        .concat(['sort_order', 'created_at', 'updated_at', 'deleted_at'])
        .map((n) => col(n)),
    ],
  },
  tags: {
    label: '标签',
    columns: [id, col('name', { required: true }), col('color', { required: true }), col('sort_order', { required: true })],
  },
  todo_tags: {
    label: '标签关联',
    columns: [col('todo_id', { ref: true, required: true }), col('tag_id', { ref: true, required: true })],
  },
  images: {
    label: '图片',
    columns: [
      id,
      col('todo_id', { ref: true, required: true }),
      col('file_name', { required: true }),
      col('data'),
      col('thumb'),
      col('sort_order'),
      col('created_at'),
    ],
  },
};

export const backupRowPrefix = '备份数据异常：';

function fail(text: string): never {
  throw new Error(backupRowPrefix + text);
}

/** A value either engine stores as it is: a finite number, a text or null. */
export function isStorableValue(value: unknown): value is number | string | null {
  return value === null || typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value));
}

function describeValue(value: unknown): string {
  if (Array.isArray(value)) return '数组';
  if (typeof value === 'object' && value !== null) return '对象';
  if (typeof value === 'boolean') return '布尔值';
  return String(value);
}

/** "待办 12" for a row with a whole-number id, else its place in the file: "标签关联第 3 项". */
function rowName(label: string, row: Loose, index: number): string {
  return typeof row.id === 'number' && Number.isInteger(row.id) ? `${label} ${row.id}` : `${label}第 ${index + 1} 项`;
}

function checkTableRows(key: TableKey, rows: unknown[]): void {
  const { label, columns } = tables[key];
  rows.forEach((row, index) => {
    if (typeof row !== 'object' || row === null || Array.isArray(row)) fail(`${label}第 ${index + 1} 项不是有效的记录`);
    const r = row as Loose;
    const name = rowName(label, r, index);
    for (const c of columns) {
      const value = r[c.name];
      if (value === undefined || value === null) {
        if (c.required) fail(`${name} 缺少「${c.name}」`);
        continue;
      }
      if (!isStorableValue(value)) fail(`${name} 的「${c.name}」是${describeValue(value)}，应为数字、文本或空值`);
      if (c.ref && !(typeof value === 'number' && Number.isInteger(value))) fail(`${name} 的「${c.name}」不是整数`);
    }
  });
}

function checkUniqueIds(key: 'lists' | 'tags', rows: readonly Loose[]): void {
  const seen = new Set<unknown>();
  for (const row of rows) {
    if (seen.has(row.id)) fail(`${tables[key].label} id ${String(row.id)} 出现了不止一次`);
    seen.add(row.id);
  }
}

/**
 * The tasks as the import leaves them: a task id given twice keeps its later row
 * (INSERT OR REPLACE), so that row alone decides the task's place.
 */
export function storedTodos<T extends { id: number }>(todos: readonly T[]): T[] {
  const byId = new Map<number, T>();
  for (const t of todos) {
    byId.delete(t.id);
    byId.set(t.id, t);
  }
  return [...byId.values()];
}

/**
 * Checks every row of a backup's data; fails with the first fault, in Chinese.
 * Runs before anything is written, so a refused file leaves the database alone.
 */
export function checkBackupRows(data: BackupData): void {
  for (const key of Object.keys(tables) as TableKey[]) {
    const rows: unknown = data[key];
    if (!Array.isArray(rows)) fail(`缺少「${key}」部分`);
    checkTableRows(key, rows);
  }
  checkUniqueIds('lists', data.lists as unknown as Loose[]);
  checkUniqueIds('tags', data.tags as unknown as Loose[]);

  const listIds = new Set(data.lists.map((l) => l.id));
  const todos = storedTodos(data.todos);
  const byId = new Map(todos.map((t) => [t.id, t]));
  for (const t of todos) {
    if (!listIds.has(t.list_id)) fail(`待办 ${t.id} 所属的列表 ${t.list_id} 不在备份中`);
    const parentId = t.parent_id ?? null;
    if (parentId === null) continue;
    if (parentId === t.id) fail(`待办 ${t.id} 以自己为父任务`);
    const parent = byId.get(parentId);
    if (!parent) fail(`待办 ${t.id} 的父任务 ${parentId} 不在备份中`);
    if ((parent.parent_id ?? null) !== null) fail(`待办 ${t.id} 的父任务 ${parentId} 本身是子任务（子任务只能有一层）`);
  }
  const tagIds = new Set(data.tags.map((t) => t.id));
  data.todo_tags.forEach((link, index) => {
    if (!byId.has(link.todo_id)) fail(`标签关联第 ${index + 1} 项指向不存在的待办 ${link.todo_id}`);
    if (!tagIds.has(link.tag_id)) fail(`标签关联第 ${index + 1} 项指向不存在的标签 ${link.tag_id}`);
  });
  for (const image of data.images) {
    if (!byId.has(image.todo_id)) fail(`图片 ${image.id} 所属的待办 ${image.todo_id} 不在备份中`);
  }
}
