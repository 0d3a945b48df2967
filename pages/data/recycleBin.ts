// The recycle bin (soft deletion, restore, purges), the raw row insert shared
// with the backup import, and the undo snapshot of clearing completed tasks.
import { getDb, inTransaction } from './db';
import { type ImageRow, type SqlExecutor, type TodoRow, type TodoTagRow } from './backend';
import { restoreImageOn } from './images';
import { placeholders } from './placeholders';
import { readableTodos } from './readable';
import { formatLocalDateTime, msPerDay, nowText } from './time';
import { updatableTodoColumns } from './todos';

export interface ClearCompletedSnapshot {
  todos: TodoRow[];
  tagLinks: TodoTagRow[];
  images: ImageRow[];
}

interface ParentLink {
  id: number;
  parent_id: number | null;
}

/** The ids plus every row below them, following `parent_id` to any depth. */
export function closeOverChildren(start: Iterable<number>, rows: readonly ParentLink[]): Set<number> {
  const set = new Set(start);
  let grew = true;
  while (grew) {
    grew = false;
    for (const r of rows) {
      if (r.parent_id !== null && set.has(r.parent_id) && !set.has(r.id)) {
        set.add(r.id);
        grew = true;
      }
    }
  }
  return set;
}

async function deleteWithDescendants(db: SqlExecutor, ids: Iterable<number>): Promise<void> {
  const rows = await db.select<ParentLink>('SELECT id, parent_id FROM todos');
  const set = [...closeOverChildren(ids, rows)];
  if (set.length === 0) return;
  await db.run(`DELETE FROM todos WHERE id IN (${placeholders(set.length)})`, set);
}

export async function softDeleteTodo(id: number): Promise<void> {
  const db = await getDb();
  const now = nowText();
  await db.run('UPDATE todos SET deleted_at = ?, updated_at = ? WHERE id = ? OR parent_id = ?', [now, now, id, id]);
}

export async function softDeleteMany(ids: number[]): Promise<void> {
  if (ids.length === 0) return;
  // The closure is read and written in one transaction, so a subtask added by the
  // other window in between cannot stay behind live under a binned parent.
  await inTransaction(async (db) => {
    const rows = await db.select<ParentLink>('SELECT id, parent_id FROM todos');
    const set = [...closeOverChildren(ids, rows)];
    const t = nowText();
    await db.run(`UPDATE todos SET deleted_at = ?, updated_at = ? WHERE id IN (${placeholders(set.length)})`, [t, t, ...set]);
  });
}

export async function restoreSoftDeleted(id: number): Promise<void> {
  const db = await getDb();
  await db.run('UPDATE todos SET deleted_at = NULL, updated_at = ? WHERE id = ? OR parent_id = ?', [nowText(), id, id]);
}

/** `restoreSoftDeleted` of every id at once: the whole undo of a batch deletion, or none of it. */
export async function restoreSoftDeletedMany(ids: readonly number[]): Promise<void> {
  if (ids.length === 0) return;
  const db = await getDb();
  const list = placeholders(ids.length);
  await db.run(`UPDATE todos SET deleted_at = NULL, updated_at = ? WHERE id IN (${list}) OR parent_id IN (${list})`, [
    nowText(),
    ...ids,
    ...ids,
  ]);
}

export async function listDeletedTodos(): Promise<TodoRow[]> {
  const db = await getDb();
  return readableTodos(
    await db.select<TodoRow>('SELECT * FROM todos WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC, id DESC'),
  );
}

/** How many rows the bin holds, subtasks included: `listDeletedTodos().length` without reading the rows. */
export async function countDeletedTodos(): Promise<number> {
  const db = await getDb();
  const rows = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM todos WHERE deleted_at IS NOT NULL');
  return rows[0]?.n ?? 0;
}

export async function purgeTodo(id: number): Promise<void> {
  const db = await getDb();
  await db.run('DELETE FROM todos WHERE id = ? OR parent_id = ?', [id, id]);
}

/** Every row below a task in the bin, at any depth, live or binned. */
const belowBinnedSql = `WITH RECURSIVE below(id) AS (
  SELECT t.id FROM todos t JOIN todos p ON t.parent_id = p.id WHERE p.deleted_at IS NOT NULL
  UNION SELECT t.id FROM todos t JOIN below b ON t.parent_id = b.id
) SELECT id FROM below`;

/**
 * Empties the bin, every task in it with all its subtasks: a live subtask of a
 * binned task goes with its parent, as it does when that task alone is purged
 * (left pointing at a deleted parent it would make the foreign key refuse the
 * whole purge). No id list is bound, so a bin of any size goes in two statements,
 * in one transaction.
 */
export async function purgeAllDeleted(): Promise<void> {
  await inTransaction(async (db) => {
    await db.run(`DELETE FROM todos WHERE id IN (${belowBinnedSql})`);
    await db.run('DELETE FROM todos WHERE deleted_at IS NOT NULL');
  });
}

export async function purgeExpiredTodos(days = 30): Promise<void> {
  const cutoff = formatLocalDateTime(new Date(Date.now() - days * msPerDay));
  const expiredSql = 'SELECT id, parent_id FROM todos WHERE deleted_at IS NOT NULL AND deleted_at < ?';
  // Most starts find nothing to purge; that answer needs no transaction.
  if ((await (await getDb()).select<ParentLink>(expiredSql, [cutoff])).length === 0) return;
  await inTransaction(async (db) => {
    const expired = await db.select<ParentLink>(expiredSql, [cutoff]);
    if (expired.length === 0) return;
    await deleteWithDescendants(
      db,
      expired.map((r) => r.id),
    );
  });
}

export const todoColumns = ['id', ...updatableTodoColumns, 'created_at', 'updated_at', 'deleted_at'] as const;

/** Inserts (or replaces) a whole row as it is: id, times and place kept. */
export async function insertTodoRaw(row: TodoRow): Promise<void> {
  await insertTodoRawOn(await getDb(), row);
}

/** `insertTodoRaw` on a given executor, for use inside a caller's transaction. */
export async function insertTodoRawOn(db: SqlExecutor, row: TodoRow): Promise<void> {
  const values = todoColumns.map((c) => (row as Partial<TodoRow>)[c] ?? null);
  await db.run(`INSERT OR REPLACE INTO todos (${todoColumns.join(', ')}) VALUES (${placeholders(todoColumns.length)})`, values);
}

/**
 * Parents first, so every subtask finds its parent already in place. A row from a
 * file may lack `parent_id` altogether; it binds NULL, so it is a top-level task too.
 */
export function parentsFirst<T extends { parent_id?: number | null }>(rows: readonly T[]): T[] {
  const topLevel = (r: T) => r.parent_id === null || r.parent_id === undefined;
  return [...rows.filter(topLevel), ...rows.filter((r) => !topLevel(r))];
}

export async function snapshotClearCompleted(listId: number | null): Promise<ClearCompletedSnapshot> {
  const db = await getDb();
  const completed =
    listId === null
      ? await db.select<TodoRow>('SELECT * FROM todos WHERE completed = 1')
      : await db.select<TodoRow>('SELECT * FROM todos WHERE list_id = ? AND completed = 1', [listId]);
  const all = await db.select<TodoRow>('SELECT * FROM todos');
  const completedIds = new Set(completed.map((t) => t.id));
  const set = new Set(completedIds);
  for (const row of all) if (row.parent_id !== null && completedIds.has(row.parent_id)) set.add(row.id);
  const todos = all.filter((t) => set.has(t.id));
  if (set.size === 0) return { todos, tagLinks: [], images: [] };
  const ids = [...set];
  const list = placeholders(ids.length);
  const tagLinks = await db.select<TodoTagRow>(`SELECT todo_id, tag_id FROM todo_tags WHERE todo_id IN (${list})`, ids);
  const images = await db.select<ImageRow>(`SELECT * FROM images WHERE todo_id IN (${list})`, ids);
  return { todos, tagLinks, images };
}

export async function clearCompletedRows(snapshot: ClearCompletedSnapshot): Promise<void> {
  const ids = snapshot.todos.map((t) => t.id);
  if (ids.length === 0) return;
  const db = await getDb();
  const list = placeholders(ids.length);
  await db.run(`DELETE FROM todos WHERE id IN (${list}) OR parent_id IN (${list})`, [...ids, ...ids]);
}

/** Where restored rows go whose list was deleted meanwhile: the default list, else the lowest id. */
async function fallbackListId(db: SqlExecutor): Promise<number | null> {
  const rows = await db.select<{ id: number }>('SELECT id FROM lists ORDER BY is_default DESC, sort_order ASC, id ASC LIMIT 1');
  return rows[0]?.id ?? null;
}

/**
 * Puts the cleared rows, their links and their images back, all in one
 * transaction. What the other window deleted meanwhile does not cost the rows:
 * a task whose list is gone returns to the default list, and only the links to
 * tags that are gone are dropped.
 */
export async function restoreClearCompleted(snapshot: ClearCompletedSnapshot): Promise<void> {
  await inTransaction(async (db) => {
    const lists = new Set((await db.select<{ id: number }>('SELECT id FROM lists')).map((l) => l.id));
    let home: number | null | undefined;
    for (const row of parentsFirst(snapshot.todos)) {
      let listId = row.list_id;
      if (!lists.has(listId)) {
        home ??= await fallbackListId(db);
        if (home === null) throw new Error('没有列表可承接恢复的待办');
        listId = home;
      }
      await insertTodoRawOn(db, { ...row, list_id: listId });
    }
    for (const link of snapshot.tagLinks) {
      await db.run(
        'INSERT OR IGNORE INTO todo_tags (todo_id, tag_id) SELECT ?, ? WHERE EXISTS (SELECT 1 FROM tags WHERE id = ?)',
        [link.todo_id, link.tag_id, link.tag_id],
      );
    }
    for (const image of snapshot.images) await restoreImageOn(db, image);
  });
}
