// Lists, the seeded default list, and list deletion with its undo snapshot.
import { getDb, inTransaction } from './db';
import { type ListRow } from './backend';
import { placeholders } from './placeholders';
import { readableLists } from './readable';
import { nowText } from './time';

export const defaultListName = '我的待办';

export type ListDeleteMode = 'move' | 'cascade';

export interface ListSnapshot {
  list: ListRow;
  mode: ListDeleteMode | string;
  /** In mode "cascade" the list's live tasks (subtasks included) when the snapshot was taken. */
  todoIds: number[];
}

export async function getLists(): Promise<ListRow[]> {
  const db = await getDb();
  return readableLists(await db.select<ListRow>('SELECT * FROM lists ORDER BY sort_order ASC, id ASC'));
}

export async function createList(name: string): Promise<void> {
  await inTransaction(async (db) => {
    const rows = await db.select<{ m: number }>('SELECT COALESCE(MAX(sort_order),0)+1 AS m FROM lists');
    const sortOrder = rows[0]?.m ?? 1;
    await db.run('INSERT INTO lists (name, sort_order) VALUES (?,?)', [name, sortOrder]);
  });
}

export async function renameList(id: number, name: string): Promise<void> {
  const db = await getDb();
  await db.run('UPDATE lists SET name = ? WHERE id = ?', [name, id]);
}

export async function getDefaultList(): Promise<ListRow | undefined> {
  const lists = await getLists();
  const marked = lists.find((l) => l.is_default === 1);
  if (marked) return marked;
  return lists.reduce<ListRow | undefined>((low, l) => (low === undefined || l.id < low.id ? l : low), undefined);
}

const countListsSql = 'SELECT COUNT(*) AS c FROM lists';

/** One transaction, so two windows starting at once seed one default list, not two. */
export async function seedIfEmpty(): Promise<void> {
  // Every start but the first finds lists; that answer needs no transaction, and
  // the start waits for one round trip instead of three.
  const found = await (await getDb()).select<{ c: number }>(countListsSql);
  if ((found[0]?.c ?? 0) > 0) return;
  await inTransaction(async (db) => {
    const rows = await db.select<{ c: number }>(countListsSql);
    if ((rows[0]?.c ?? 0) === 0) {
      await db.run(`INSERT INTO lists (name, sort_order, is_default) VALUES ('${defaultListName}', 0, 1)`);
    }
  });
}

export async function snapshotList(id: number, mode: ListDeleteMode | string): Promise<ListSnapshot | null> {
  const db = await getDb();
  const list = (await db.select<ListRow>('SELECT * FROM lists WHERE id = ?', [id]))[0];
  if (!list) return null;
  let todoIds: number[] = [];
  if (mode === 'cascade') {
    const rows = await db.select<{ id: number }>('SELECT id FROM todos WHERE list_id = ? AND deleted_at IS NULL', [id]);
    todoIds = rows.map((r) => r.id);
  }
  return { list, mode, todoIds };
}

/**
 * Deletes a list. "move" re-homes every task of it in the target list; any other
 * mode sends them to the recycle bin under the target. The tasks leave before the
 * list row goes, so the list's cascade finds nothing to delete.
 */
export async function deleteList(id: number, mode: ListDeleteMode | string, target: number): Promise<void> {
  // Moving onto the list being deleted would leave the tasks in it for the cascade.
  if (mode === 'move' && target === id) throw new Error('不能把待办移到要删除的列表');
  // One transaction: the tasks never stay behind in a list row that is gone, nor
  // leave a list that then stays.
  await inTransaction(async (db) => {
    if (mode === 'move') {
      await db.run('UPDATE todos SET list_id = ?, updated_at = ? WHERE list_id = ?', [target, nowText(), id]);
    } else {
      let home = target;
      if (home === id) {
        const others = await db.select<{ id: number }>('SELECT id FROM lists WHERE id <> ? ORDER BY id ASC LIMIT 1', [id]);
        if (others.length === 0) throw new Error('没有其他列表可承接待办');
        home = others[0].id;
      }
      const now = nowText();
      await db.run('UPDATE todos SET deleted_at = ?, updated_at = ?, list_id = ? WHERE list_id = ?', [now, now, home, id]);
    }
    await db.run('DELETE FROM lists WHERE id = ?', [id]);
  });
}

export async function restoreListSnapshot(snapshot: ListSnapshot): Promise<void> {
  await inTransaction(async (db) => {
    const l = snapshot.list;
    // Never replace: a replaced list row would cascade-delete every task already in it.
    await db.run('INSERT OR IGNORE INTO lists (id, name, sort_order, is_default, created_at) VALUES (?,?,?,?,?)', [
      l.id,
      l.name,
      l.sort_order,
      l.is_default,
      l.created_at,
    ]);
    if (snapshot.mode === 'cascade' && snapshot.todoIds.length > 0) {
      await db.run(
        `UPDATE todos SET list_id = ?, deleted_at = NULL, updated_at = ? WHERE id IN (${placeholders(snapshot.todoIds.length)}) AND deleted_at IS NOT NULL`,
        [l.id, nowText(), ...snapshot.todoIds],
      );
    }
  });
}
