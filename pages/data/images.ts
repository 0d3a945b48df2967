// Images attached to tasks, stored as data URL texts beside a small thumbnail.
// Full images are large texts: the thumbnail reads fetch `data` only for rows
// that have no thumbnail of their own.
import { getDb, inTransaction } from './db';
import { type ImageRow, type SqlExecutor, type SqlValue } from './backend';

/** One thumbnail to show: the thumbnail's data URL, or the full image's when it has none. */
export interface ThumbItem {
  id: number;
  src: string;
}

export interface ThumbGroup {
  todo_id: number;
  items: ThumbItem[];
}

interface ThumbSourceRow {
  id: number;
  todo_id?: number;
  thumb: string | null;
  data: string | null;
}

const thumbSource = 'thumb, (CASE WHEN thumb IS NULL THEN data ELSE NULL END) AS data';

function toThumbItem(row: ThumbSourceRow): ThumbItem | null {
  const src = row.thumb ?? row.data;
  return src == null ? null : { id: row.id, src };
}

export async function getImages(todoId: number): Promise<ImageRow[]> {
  const db = await getDb();
  return db.select<ImageRow>('SELECT * FROM images WHERE todo_id = ? ORDER BY sort_order ASC, id ASC', [todoId]);
}

/** Stores an image after the task's others and yields its id (0 when the insert yields no row). */
export async function addImage(todoId: number, fileName: string, data: string, thumb: string | null): Promise<number> {
  // The position is read and taken in one transaction, so two images added at
  // once (two windows) do not share it.
  return inTransaction(async (db) => {
    const next = await db.select<{ m: number }>('SELECT COALESCE(MAX(sort_order),0)+1 AS m FROM images WHERE todo_id = ?', [
      todoId,
    ]);
    const inserted = await db.select<{ id: number }>(
      'INSERT INTO images (todo_id, file_name, data, thumb, sort_order) VALUES (?,?,?,?,?) RETURNING id',
      [todoId, fileName, data, thumb, next[0]?.m ?? 1],
    );
    return inserted[0]?.id ?? 0;
  });
}

export async function getThumbsByTodo(todoId: number): Promise<ThumbItem[]> {
  const db = await getDb();
  const rows = await db.select<ThumbSourceRow>(
    `SELECT id, ${thumbSource} FROM images WHERE todo_id = ? ORDER BY sort_order, id`,
    [todoId],
  );
  return rows.map(toThumbItem).filter((item): item is ThumbItem => item !== null);
}

/**
 * The thumbnails of every task, grouped by task: groups in the order each
 * task is first met, items in reading order (position, then id).
 */
export async function getAllThumbs(): Promise<ThumbGroup[]> {
  const db = await getDb();
  const rows = await db.select<ThumbSourceRow & { todo_id: number }>(
    `SELECT id, todo_id, ${thumbSource} FROM images ORDER BY sort_order, id`,
  );
  const groups = new Map<number, ThumbGroup>();
  for (const row of rows) {
    const item = toThumbItem(row);
    if (!item) continue;
    let group = groups.get(row.todo_id);
    if (!group) {
      group = { todo_id: row.todo_id, items: [] };
      groups.set(row.todo_id, group);
    }
    group.items.push(item);
  }
  return [...groups.values()];
}

export async function getImageDataById(id: number): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ data: string | null }>('SELECT data FROM images WHERE id = ?', [id]);
  return rows[0]?.data ?? null;
}

/** Deletes one image and yields the whole row it had (kept for the undo), or null when there was none. */
export async function deleteImageById(id: number): Promise<ImageRow | null> {
  return inTransaction(async (db) => {
    const rows = await db.select<ImageRow>('SELECT * FROM images WHERE id = ?', [id]);
    await db.run('DELETE FROM images WHERE id = ?', [id]);
    return rows[0] ?? null;
  });
}

/**
 * Puts a deleted image back under its id and position. Its `created_at` is
 * not restored: it becomes the time of the restoration.
 */
export async function restoreImage(row: ImageRow): Promise<void> {
  await restoreImageOn(await getDb(), row);
}

/** `restoreImage` on a given executor, for use inside a caller's transaction. */
export async function restoreImageOn(db: SqlExecutor, row: ImageRow): Promise<void> {
  const values: SqlValue[] = [row.id, row.todo_id, row.file_name, row.data, row.thumb ?? null, row.sort_order];
  await db.run('INSERT OR REPLACE INTO images (id, todo_id, file_name, data, thumb, sort_order) VALUES (?,?,?,?,?,?)', values);
}
