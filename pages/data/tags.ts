// Tags and the links between tasks and tags. A deleted tag takes its links
// with it through the database's ON DELETE CASCADE.
import { getDb, inTransaction } from './db';
import { type SqlExecutor, type TagRow, type TodoTagRow } from './backend';
import { placeholders } from './placeholders';
import { readableTags } from './readable';
import { nowText } from './time';

/** The eight tag colours; the first is also the column default of `tags.color`. */
export const tagPalette = ['#378ADD', '#5DCAA5', '#EF9F27', '#D4537E', '#7F77DD', '#E24B4A', '#639922', '#888780'] as const;

/** The colour a new tag gets when none is chosen: the palette goes round as tags are added. */
export function nextTagColor(existingTagCount: number): string {
  const n = tagPalette.length;
  return tagPalette[((existingTagCount % n) + n) % n];
}

export async function getTags(): Promise<TagRow[]> {
  const db = await getDb();
  return readableTags(await db.select<TagRow>('SELECT * FROM tags ORDER BY sort_order ASC, id ASC'));
}

/** Adds a tag after every existing one; name and colour are stored as given. */
export async function createTag(name: string, color: string): Promise<void> {
  await inTransaction(async (db) => {
    const rows = await db.select<{ m: number }>('SELECT COALESCE(MAX(sort_order),0)+1 AS m FROM tags');
    const next = rows[0]?.m ?? 1;
    await db.run('INSERT INTO tags (name, color, sort_order) VALUES (?,?,?)', [name, color, next]);
  });
}

export interface TagChanges {
  name?: string | null;
  color?: string | null;
}

/**
 * Writes each member that is given at all (null included), the name first. A
 * member holding undefined is not given: binding it would write NULL into a
 * NOT NULL column and fail a change the caller never asked for.
 */
export async function updateTagRow(id: number, changes: TagChanges): Promise<void> {
  if (changes.name === undefined && changes.color === undefined) return;
  await inTransaction(async (db) => {
    if (changes.name !== undefined) await db.run('UPDATE tags SET name = ? WHERE id = ?', [changes.name, id]);
    if (changes.color !== undefined) await db.run('UPDATE tags SET color = ? WHERE id = ?', [changes.color, id]);
  });
}

export async function deleteTagById(id: number): Promise<void> {
  const db = await getDb();
  await db.run('DELETE FROM tags WHERE id = ?', [id]);
}

export async function getAllTodoTags(): Promise<TodoTagRow[]> {
  const db = await getDb();
  return db.select<TodoTagRow>('SELECT todo_id, tag_id FROM todo_tags');
}

/** One task's tag links. */
export async function getTodoTagsOf(todoId: number): Promise<TodoTagRow[]> {
  const db = await getDb();
  return db.select<TodoTagRow>('SELECT todo_id, tag_id FROM todo_tags WHERE todo_id = ?', [todoId]);
}

/**
 * Makes the task's links exactly the given tags (a tag given twice is linked
 * once) and renews the task's `updated_at`, also when the set is empty.
 *
 * One transaction: an unknown tag (or task) id fails it with the engine's
 * foreign-key error and the old links stay as they were. Links the task keeps stay where they
 * were, and added ones follow them, which is the order a toggle produces.
 */
export async function setTodoTags(todoId: number, tagIds: readonly number[]): Promise<void> {
  await inTransaction((tx) => setTodoTagsOn(tx, todoId, tagIds));
}

/** `setTodoTags` on a given executor, for use inside a caller's transaction. */
export async function setTodoTagsOn(db: SqlExecutor, todoId: number, tagIds: readonly number[]): Promise<void> {
  if (tagIds.length > 0) {
    const values = tagIds.flatMap((tagId) => [todoId, tagId]);
    const rows = tagIds.map(() => '(?,?)').join(',');
    await db.run(`INSERT OR IGNORE INTO todo_tags (todo_id, tag_id) VALUES ${rows}`, values);
    await db.run(`DELETE FROM todo_tags WHERE todo_id = ? AND tag_id NOT IN (${placeholders(tagIds.length)})`, [
      todoId,
      ...tagIds,
    ]);
  } else {
    await db.run('DELETE FROM todo_tags WHERE todo_id = ?', [todoId]);
  }
  await db.run('UPDATE todos SET updated_at = ? WHERE id = ?', [nowText(), todoId]);
}
