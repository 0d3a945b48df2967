import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbBackend, ImageRow, TodoRow, TodoTagRow } from './backend';
import {
  clearCompletedRows,
  countDeletedTodos,
  insertTodoRaw,
  listDeletedTodos,
  purgeAllDeleted,
  purgeExpiredTodos,
  purgeTodo,
  restoreClearCompleted,
  restoreSoftDeleted,
  snapshotClearCompleted,
  softDeleteMany,
  softDeleteTodo,
} from './recycleBin';
import { installTwoListTestDb, testBackendKinds } from './testBackend';

let db: DbBackend;
describe.each(testBackendKinds)('on the %s backend', (kind) => {
  beforeEach(async () => {
    db = await installTwoListTestDb(kind);
  });
  afterEach(() => vi.useRealTimers());

  interface Seed {
    id: number;
    list?: number;
    parent?: number;
    completed?: number;
    deleted?: string;
  }

  async function seed(...rows: Seed[]): Promise<void> {
    for (const r of rows) {
      await db.run(
        'INSERT INTO todos (id, list_id, parent_id, title, completed, completed_at, deleted_at, sort_order) VALUES (?,?,?,?,?,?,?,?)',
        [
          r.id,
          r.list ?? 1,
          r.parent,
          `t${r.id}`,
          r.completed ?? 0,
          r.completed ? '2025-01-02 03:04:05.678' : null,
          r.deleted,
          r.id * 10,
        ],
      );
    }
  }

  const all = () => db.select<TodoRow>('SELECT * FROM todos ORDER BY id');
  const ids = async () => (await all()).map((t) => t.id);
  const deletedAt = async () => Object.fromEntries((await all()).map((t) => [t.id, t.deleted_at]));

  function freeze(text: string): void {
    vi.useFakeTimers({ toFake: ['Date'] });
    const [d, t] = text.split(' ');
    const [y, mo, day] = d.split('-').map(Number);
    const [h, mi, s] = t.split(':').map(Number);
    vi.setSystemTime(new Date(y, mo - 1, day, h, mi, s));
  }

  describe('soft deletion and restore', () => {
    it('softDeleteTodo re-stamps a subtask already in the bin', async () => {
      await seed({ id: 1 }, { id: 2, parent: 1, deleted: '2025-05-30 08:00:00' }, { id: 3 });
      freeze('2025-05-31 10:00:00');
      await softDeleteTodo(1);
      expect(await deletedAt()).toEqual({ 1: '2025-05-31 10:00:00', 2: '2025-05-31 10:00:00', 3: null });
    });

    it('softDeleteMany closes over descendants with one time and skips empty input', async () => {
      await seed({ id: 1 }, { id: 2, parent: 1 }, { id: 3, parent: 2 }, { id: 4 }, { id: 5 });
      freeze('2025-05-31 10:00:00');
      await softDeleteMany([]);
      expect(Object.values(await deletedAt()).every((v) => v === null)).toBe(true);
      await softDeleteMany([1, 4]);
      expect(await deletedAt()).toEqual({
        1: '2025-05-31 10:00:00',
        2: '2025-05-31 10:00:00',
        3: '2025-05-31 10:00:00',
        4: '2025-05-31 10:00:00',
        5: null,
      });
    });

    it('restoreSoftDeleted brings back the task and all its subtasks; the bin lists newest first, then higher id', async () => {
      const same = '2025-05-01 10:00:00';
      await seed(
        { id: 1, deleted: same },
        { id: 2, parent: 1, deleted: '2025-04-01 00:00:00' },
        { id: 3, deleted: same },
        { id: 4, deleted: '2025-05-02 00:00:00' },
      );
      expect((await listDeletedTodos()).map((t) => t.id)).toEqual([4, 3, 1, 2]);
      expect(await countDeletedTodos()).toBe(4);
      await restoreSoftDeleted(1);
      expect((await listDeletedTodos()).map((t) => t.id)).toEqual([4, 3]);
      expect(await countDeletedTodos()).toBe(2);
    });
  });

  describe('purges', () => {
    it('purgeTodo takes subtasks, live or binned, with their links and images', async () => {
      await seed({ id: 1, deleted: '2025-01-01 00:00:00' }, { id: 2, parent: 1 }, { id: 3 });
      await db.run("INSERT INTO tags (id, name) VALUES (1, 'x')");
      await db.run('INSERT INTO todo_tags (todo_id, tag_id) VALUES (2, 1), (3, 1)');
      await db.run("INSERT INTO images (todo_id, file_name, data) VALUES (2, 'a.png', 'data:')");
      await purgeTodo(1);
      expect(await ids()).toEqual([3]);
      expect(await db.select('SELECT todo_id FROM todo_tags')).toEqual([{ todo_id: 3 }]);
      expect(await db.select('SELECT * FROM images')).toEqual([]);
    });

    it('purgeAllDeleted takes a live subtask of a binned task with it, as purging that task does', async () => {
      await seed(
        { id: 1, deleted: '2025-01-01 00:00:00', list: 2 },
        { id: 2, parent: 1, list: 2 },
        { id: 5, parent: 1, list: 2, deleted: '2025-01-01 00:00:00' },
        { id: 3 },
        { id: 6, parent: 3 },
        { id: 4, deleted: '2025-01-02 00:00:00' },
      );
      await db.run("INSERT INTO images (todo_id, file_name, data) VALUES (2, 'a.png', 'data:')");
      await purgeAllDeleted();
      expect(await ids()).toEqual([3, 6]);
      expect(await db.select('SELECT * FROM images')).toEqual([]);
      await purgeAllDeleted();
      expect(await ids()).toEqual([3, 6]);
    });

    it('purgeAllDeleted empties a bin larger than the engines take bound values in one statement', async () => {
      // 20,000 binned tasks with a live subtask each: 40,000 ids, past SQLite's 32,766 bound values.
      await db.run(`INSERT INTO todos (id, list_id, title, deleted_at)
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
        SELECT i, 1, 'x', '2025-01-01 00:00:00' FROM n`);
      await db.run('INSERT INTO todos (id, list_id, parent_id, title) SELECT id + 20000, 1, id, ? FROM todos', ['y']);
      await seed({ id: 50000 });
      await purgeAllDeleted();
      expect(await ids()).toEqual([50000]);
    });

    it('purgeExpiredTodos cuts at whole 24-hour days, strictly before, with live children', async () => {
      await seed(
        { id: 1, deleted: '2025-05-01 09:59:59' },
        { id: 2, parent: 1 },
        { id: 3, parent: 2 },
        { id: 4, deleted: '2025-05-01 10:00:00' },
        { id: 5 },
      );
      freeze('2025-05-31 10:00:00');
      await purgeExpiredTodos();
      expect(await ids()).toEqual([4, 5]);
      await purgeExpiredTodos(0);
      expect(await ids()).toEqual([5]);
    });
  });

  describe('raw insert', () => {
    it('insertTodoRaw keeps every column, replaces by id, and binds a missing deleted_at as null', async () => {
      await seed({ id: 1 });
      const [original] = await all();
      const { deleted_at: _dropped, ...withoutDeleted } = {
        ...original,
        id: 9,
        title: '原样',
        updated_at: '1999-01-01 00:00:00',
      };
      await insertTodoRaw(withoutDeleted as TodoRow);
      await insertTodoRaw({ ...original, title: '替换' });
      const rows = await all();
      expect(rows).toEqual([
        { ...original, title: '替换' },
        { ...withoutDeleted, deleted_at: null },
      ]);
    });
  });

  describe('clearing completed tasks', () => {
    beforeEach(async () => {
      await seed(
        { id: 1, completed: 1 }, // completed parent with an open subtask
        { id: 2, parent: 1 },
        { id: 3 }, // open parent with a completed subtask
        { id: 4, parent: 3, completed: 1 },
        { id: 5, completed: 1, deleted: '2025-01-01 00:00:00' }, // completed, in the bin
        { id: 6, list: 2, completed: 1 },
        { id: 7, list: 2 },
      );
    });

    it.each([
      { scope: null, want: [1, 2, 4, 5, 6] },
      { scope: 1, want: [1, 2, 4, 5] },
      { scope: 2, want: [6] },
    ])('snapshot of list $scope holds exactly what a clearing removes', async ({ scope, want }) => {
      const snap = await snapshotClearCompleted(scope);
      expect(snap.todos.map((t) => t.id)).toEqual(want);
      await clearCompletedRows(snap);
      expect(await ids()).toEqual([1, 2, 3, 4, 5, 6, 7].filter((id) => !want.includes(id)));
    });

    it('undo puts back every column, every link, and the images with their ids', async () => {
      await db.run("INSERT INTO tags (id, name) VALUES (1, 'x'), (2, 'y')");
      await db.run('INSERT INTO todo_tags (todo_id, tag_id) VALUES (1, 1), (2, 2), (4, 1), (3, 2)');
      await db.run(
        "INSERT INTO images (id, todo_id, file_name, data, thumb, sort_order, created_at) VALUES (8, 2, 'a.png', 'data:a', 'data:t', 3, '2000-01-01 00:00:00')",
      );
      const before = {
        todos: await all(),
        links: await db.select<TodoTagRow>('SELECT * FROM todo_tags ORDER BY todo_id, tag_id'),
        images: await db.select<ImageRow>('SELECT * FROM images'),
      };
      const snap = await snapshotClearCompleted(null);
      expect(snap.tagLinks).toHaveLength(3);
      expect(snap.images.map((i) => i.id)).toEqual([8]);
      await clearCompletedRows(snap);
      expect(await db.select('SELECT * FROM images')).toEqual([]);
      await restoreClearCompleted(snap);
      expect(await all()).toEqual(before.todos);
      expect(await db.select('SELECT * FROM todo_tags ORDER BY todo_id, tag_id')).toEqual(before.links);
      const [image] = await db.select<ImageRow>('SELECT * FROM images');
      expect({ ...image, created_at: '' }).toEqual({ ...before.images[0], created_at: '' });
      expect(image.created_at).not.toBe('2000-01-01 00:00:00');
    });

    it('an empty snapshot clears nothing', async () => {
      await db.run('UPDATE todos SET completed = 0');
      const snap = await snapshotClearCompleted(null);
      expect(snap).toEqual({ todos: [], tagLinks: [], images: [] });
      await clearCompletedRows(snap);
      expect(await ids()).toHaveLength(7);
    });
  });
});
