// Live tasks: reading, creating, changing, completing, ordering and moving.
import { getDb, inTransaction } from './db';
import { type SqlExecutor, type SqlParam, type TodoRow } from './backend';
import { placeholders } from './placeholders';
import { readableTodos } from './readable';
import { setTodoTagsOn } from './tags';
import { nowText, nowTextMs } from './time';

export interface TodoCreateOptions {
  note?: string | null;
  flagged?: number | null;
  priority?: number | null;
  due_at?: string | null;
  repeat_rule?: string | null;
  parent_id?: number | null;
  tagIds?: number[] | null;
}

/** The only columns a patch may set; ids, creation and deletion times stay the repository's own. */
export const updatableTodoColumns = [
  'list_id',
  'parent_id',
  'title',
  'note',
  'due_at',
  'repeat_rule',
  'flagged',
  'priority',
  'completed',
  'completed_at',
  'notified_at',
  'sort_order',
] as const;

export type UpdatableTodoColumn = (typeof updatableTodoColumns)[number];
export type TodoPatch = { [K in UpdatableTodoColumn]?: TodoRow[K] };

const updatable = new Set<string>(updatableTodoColumns);

export async function getAllTodos(): Promise<TodoRow[]> {
  const db = await getDb();
  return readableTodos(
    await db.select<TodoRow>('SELECT * FROM todos WHERE deleted_at IS NULL ORDER BY sort_order DESC, id DESC'),
  );
}

/** The live task `id` and its live subtasks: what completing it without a next instance writes. */
export async function getTodoWithSubtasks(id: number): Promise<TodoRow[]> {
  const db = await getDb();
  return db.select<TodoRow>('SELECT * FROM todos WHERE (id = ? OR parent_id = ?) AND deleted_at IS NULL', [id, id]);
}

export async function getTodo(id: number): Promise<TodoRow | undefined> {
  const db = await getDb();
  return readableTodos(await db.select<TodoRow>('SELECT * FROM todos WHERE id = ?', [id]))[0];
}

/**
 * Creates a task and links its tags in one transaction: a tag id that no longer
 * exists fails the whole creation, so no task is left behind without its tags.
 */
export async function createTodo(listId: number, title: string, options: TodoCreateOptions = {}): Promise<number> {
  return (await createTodoRow(listId, title, options)).id;
}

/** `createTodo` handing back the new task's row as stored, so a caller can show it without reading it again. */
export async function createTodoRow(listId: number, title: string, options: TodoCreateOptions = {}): Promise<TodoRow> {
  const row =
    options.tagIds && options.tagIds.length > 0
      ? await inTransaction((tx) => insertTodoOn(tx, listId, title, options))
      : await insertTodoOn(await getDb(), listId, title, options);
  return readableTodos([row])[0];
}

/** `createTodo` on a given executor, for use inside a caller's transaction. */
export async function createTodoOn(
  db: SqlExecutor,
  listId: number,
  title: string,
  options: TodoCreateOptions = {},
): Promise<number> {
  return (await insertTodoOn(db, listId, title, options)).id;
}

const insertTodoColumns =
  'INSERT INTO todos (list_id, title, note, flagged, priority, due_at, repeat_rule, parent_id, sort_order)';

async function insertTodoOn(db: SqlExecutor, listId: number, title: string, options: TodoCreateOptions): Promise<TodoRow> {
  const parentId = options.parent_id ?? null;
  const values = [
    listId,
    title,
    options.note ?? '',
    options.flagged ?? 0,
    options.priority ?? 0,
    options.due_at ?? null,
    options.repeat_rule ?? null,
    parentId,
    // Larger than any number a reorder hands out, so a new task comes first.
    Date.now(),
  ];
  // A subtask is added only under a live parent, checked in the same statement: the
  // other window may have put the parent in the recycle bin a moment ago, and a live
  // subtask under a binned parent is shown nowhere until the parent comes back.
  const rows =
    parentId === null
      ? await db.select<TodoRow>(`${insertTodoColumns} VALUES (?,?,?,?,?,?,?,?,?) RETURNING *`, values)
      : await db.select<TodoRow>(
          `${insertTodoColumns} SELECT ?,?,?,?,?,?,?,?,? WHERE EXISTS (SELECT 1 FROM todos WHERE id = ? AND deleted_at IS NULL) RETURNING *`,
          [...values, parentId],
        );
  const row = rows[0];
  if (row === undefined && parentId !== null) throw new Error('父任务已删除，无法添加子任务');
  if (row?.id === undefined || row.id === null) throw new Error('createTodo: INSERT 未返回 id');
  if (options.tagIds && options.tagIds.length > 0) await setTodoTagsOn(db, row.id, options.tagIds);
  return row;
}

/**
 * The keys of a patch that `updateTodo` writes, in the patch's order: updatable
 * columns only, and never a member holding `undefined`, which counts as absent
 * (binding it would write NULL, and into a NOT NULL column fail the whole change).
 */
export function patchEntries(patch: TodoPatch): [UpdatableTodoColumn, SqlParam][] {
  const entries: [UpdatableTodoColumn, SqlParam][] = [];
  for (const [key, value] of Object.entries(patch) as [string, SqlParam][]) {
    if (updatable.has(key) && value !== undefined) entries.push([key as UpdatableTodoColumn, value]);
  }
  return entries;
}

/**
 * Writes the patch; hands back the task's row as it now stands, or undefined when
 * nothing was written (an empty patch, a task that is gone).
 */
export async function updateTodo(id: number, patch: TodoPatch): Promise<TodoRow | undefined> {
  const entries = patchEntries(patch);
  if (entries.length === 0) return undefined;
  const db = await getDb();
  const sets = entries.map(([key]) => `${key} = ?`).join(', ');
  const rows = await db.select<TodoRow>(`UPDATE todos SET ${sets}, updated_at = ? WHERE id = ? RETURNING *`, [
    ...entries.map(([, value]) => value),
    nowText(),
    id,
  ]);
  return readableTodos(rows)[0];
}

/**
 * The next instance of a repeating task that was just completed, planned by the
 * store: the task itself (with its next due and tags) and copies of its subtasks,
 * which get the new instance as parent.
 */
export interface NextInstance {
  listId: number;
  title: string;
  options: TodoCreateOptions;
  subtasks: { title: string; options: TodoCreateOptions }[];
}

async function createNextInstances(db: SqlExecutor, next: readonly NextInstance[]): Promise<void> {
  for (const instance of next) {
    const id = await createTodoOn(db, instance.listId, instance.title, instance.options);
    // Created oldest first, so the copies' creation-time order matches the originals'.
    for (const sub of instance.subtasks) {
      await createTodoOn(db, instance.listId, sub.title, { ...sub.options, parent_id: id });
    }
  }
}

/**
 * Completes or reopens one task. Completing also completes its subtasks and
 * creates the given next instance; all of it commits together, so a failure
 * leaves the task open and nothing created, and a retry creates one instance.
 */
export async function setTodoCompleted(id: number, done: boolean, next: NextInstance | null = null): Promise<void> {
  await inTransaction(async (db) => {
    const t = nowTextMs();
    const flag = done ? 1 : 0;
    await db.run(
      'UPDATE todos SET completed = ?, completed_at = ?, notified_at = CASE WHEN ? = 1 THEN notified_at ELSE NULL END, updated_at = ? WHERE id = ?',
      [flag, done ? t : null, flag, nowText(), id],
    );
    if (done) {
      // Subtasks share the parent's completion time; reopening leaves them alone.
      await db.run('UPDATE todos SET completed = 1, completed_at = ?, updated_at = ? WHERE parent_id = ?', [t, nowText(), id]);
      if (next) await createNextInstances(db, [next]);
    }
  });
}

/** Sets the tasks and their subtasks alike; the next instances commit with the completion. */
export async function setTodosCompleted(ids: number[], done: boolean, next: readonly NextInstance[] = []): Promise<void> {
  if (ids.length === 0) return;
  const write = async (db: SqlExecutor) => {
    const t = nowTextMs();
    const flag = done ? 1 : 0;
    const list = placeholders(ids.length);
    await db.run(
      `UPDATE todos SET completed = ?, completed_at = ?, notified_at = CASE WHEN ? = 1 THEN notified_at ELSE NULL END, updated_at = ? WHERE id IN (${list}) OR parent_id IN (${list})`,
      [flag, done ? t : null, flag, nowText(), ...ids, ...ids],
    );
    if (done) await createNextInstances(db, next);
  };
  if (done && next.length > 0) await inTransaction(write);
  else await write(await getDb());
}

/** Numbers the given tasks from their count down to 1, in the given order; `updated_at` stays. */
export async function setSortOrder(ids: number[]): Promise<void> {
  if (ids.length === 0) return;
  const db = await getDb();
  const n = ids.length;
  const whens = ids.map(() => 'WHEN ? THEN ?').join(' ');
  await db.run(`UPDATE todos SET sort_order = CASE id ${whens} END WHERE id IN (${placeholders(n)})`, [
    ...ids.flatMap((id, i) => [id, n - i]),
    ...ids,
  ]);
}

export async function moveTodoList(id: number, listId: number): Promise<void> {
  const db = await getDb();
  await db.run('UPDATE todos SET list_id = ?, updated_at = ? WHERE id = ? OR parent_id = ?', [listId, nowText(), id, id]);
}
