import { beforeEach, describe, expect, it } from 'vitest';
import type { DbBackend, TodoRow } from './backend';
import { createList, deleteList, getDefaultList, getLists, restoreListSnapshot, seedIfEmpty, snapshotList } from './lists';
import { purgeTodo, restoreSoftDeleted } from './recycleBin';
import { installTestDb, testBackendKinds } from './testBackend';

let db: DbBackend;
describe.each(testBackendKinds)('on the %s backend', (kind) => {
  beforeEach(async () => {
    db = await installTestDb(kind);
  });

  async function addList(id: number, name: string, sortOrder = 0, isDefault = 0): Promise<void> {
    await db.run('INSERT INTO lists (id, name, sort_order, is_default) VALUES (?,?,?,?)', [id, name, sortOrder, isDefault]);
  }

  async function addTodo(id: number, listId: number, extra: { parent_id?: number; deleted_at?: string } = {}): Promise<void> {
    await db.run('INSERT INTO todos (id, list_id, title, parent_id, deleted_at) VALUES (?,?,?,?,?)', [
      id,
      listId,
      `t${id}`,
      extra.parent_id,
      extra.deleted_at,
    ]);
  }

  const todos = () => db.select<TodoRow>('SELECT * FROM todos ORDER BY id');

  describe('lists', () => {
    it('createList numbers after the largest sort_order, starting at 1', async () => {
      await createList('甲');
      expect((await getLists()).map((l) => [l.name, l.sort_order, l.is_default])).toEqual([['甲', 1, 0]]);
      await addList(10, '零', 0);
      await addList(11, '四', 4);
      await createList('乙');
      expect((await getLists()).map((l) => [l.name, l.sort_order])).toEqual([
        ['零', 0],
        ['甲', 1],
        ['四', 4],
        ['乙', 5],
      ]);
    });

    it.each([
      {
        name: 'the marked list wins over a lower id',
        lists: [
          [1, 0],
          [2, 1],
        ],
        want: 2,
      },
      {
        name: 'with none marked, the lowest id (not the first by sort order)',
        lists: [
          [5, 0],
          [3, 9],
        ],
        want: 3,
      },
      {
        name: 'with several marked, the first by display order',
        lists: [
          [4, 1, 2],
          [6, 1, 1],
        ],
        want: 6,
      },
    ])('getDefaultList: $name', async ({ lists, want }) => {
      for (const [id, isDefault, sortOrder = 0] of lists) await addList(id, `l${id}`, sortOrder, isDefault);
      expect((await getDefaultList())?.id).toBe(want);
    });

    it('getDefaultList yields nothing without lists; seedIfEmpty seeds only an empty table', async () => {
      expect(await getDefaultList()).toBeUndefined();
      await seedIfEmpty();
      await seedIfEmpty();
      expect((await getLists()).map((l) => [l.name, l.sort_order, l.is_default])).toEqual([['我的待办', 0, 1]]);
      await db.run('DELETE FROM lists');
      await addList(7, '别的', 3, 0);
      await seedIfEmpty();
      expect((await getLists()).map((l) => l.id)).toEqual([7]);
    });
  });

  describe('deleting a list and undoing it', () => {
    beforeEach(async () => {
      await addList(1, '默认', 0, 1);
      await addList(2, '工作', 1);
      await addList(3, '生活', 2);
      await addTodo(10, 2);
      await addTodo(11, 2, { parent_id: 10 });
      await addTodo(12, 2, { deleted_at: '2025-01-01 00:00:00' });
      await addTodo(13, 2);
    });

    it('move re-homes every task, binned ones too, and keeps them live', async () => {
      await deleteList(2, 'move', 3);
      expect((await todos()).map((t) => [t.id, t.list_id, t.deleted_at !== null])).toEqual([
        [10, 3, false],
        [11, 3, false],
        [12, 3, true],
        [13, 3, false],
      ]);
      expect((await getLists()).map((l) => l.id)).toEqual([1, 3]);
    });

    it('move onto the list itself is refused and changes nothing', async () => {
      const before = await todos();
      await expect(deleteList(2, 'move', 2)).rejects.toThrow();
      expect(await todos()).toEqual(before);
      expect((await getLists()).map((l) => l.id)).toEqual([1, 2, 3]);
    });

    it('cascade onto itself bins every task under the lowest other id with one new time', async () => {
      await deleteList(2, 'cascade', 2);
      const rows = await todos();
      expect(rows.every((t) => t.list_id === 1)).toBe(true);
      expect(new Set(rows.map((t) => t.deleted_at)).size).toBe(1);
      expect(rows[0].deleted_at).not.toBe('2025-01-01 00:00:00');
    });

    it('cascade of the only list onto itself fails before changing anything', async () => {
      await db.run('DELETE FROM todos');
      await db.run('DELETE FROM lists WHERE id <> 2');
      await addTodo(20, 2);
      await expect(deleteList(2, 'cascade', 2)).rejects.toThrow('没有其他列表可承接待办');
      expect((await todos()).map((t) => [t.id, t.list_id, t.deleted_at])).toEqual([[20, 2, null]]);
    });

    it('undo of a cascade brings back the list and only the tasks still in the bin', async () => {
      const snap = await snapshotList(2, 'cascade');
      expect(snap?.todoIds.sort()).toEqual([10, 11, 13]);
      await deleteList(2, 'cascade', 1);
      await purgeTodo(13);
      await restoreSoftDeleted(10); // the user restored it meanwhile: it stays in list 1
      await restoreListSnapshot(snap!);
      expect((await getLists()).find((l) => l.id === 2)).toMatchObject({ name: '工作', sort_order: 1 });
      expect((await todos()).map((t) => [t.id, t.list_id, t.deleted_at === null])).toEqual([
        [10, 1, true],
        [11, 1, true],
        [12, 1, false],
      ]);
    });

    it('undo never replaces an existing list row (which would cascade-delete its tasks)', async () => {
      const snap = await snapshotList(2, 'cascade');
      await restoreListSnapshot({ ...snap!, list: { ...snap!.list, name: '改名' } });
      expect((await todos()).map((t) => t.id)).toEqual([10, 11, 12, 13]);
      expect((await getLists()).find((l) => l.id === 2)?.name).toBe('工作');
    });

    it('undo of a move brings back the list empty; snapshot of a missing list is null', async () => {
      const snap = await snapshotList(2, 'move');
      expect(snap?.todoIds).toEqual([]);
      await deleteList(2, 'move', 3);
      await restoreListSnapshot(snap!);
      expect((await getLists()).map((l) => l.id)).toEqual([1, 2, 3]);
      expect((await todos()).every((t) => t.list_id === 3)).toBe(true);
      expect(await snapshotList(99, 'cascade')).toBeNull();
    });
  });
});
