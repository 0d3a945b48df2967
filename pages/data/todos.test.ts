import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DbBackend, TodoRow } from './backend';
import { getAllTodoTags } from './tags';
import { softDeleteTodo } from './recycleBin';
import { installTwoListTestDb, testBackendKinds } from './testBackend';
import {
  createTodo,
  createTodoRow,
  getAllTodos,
  getTodo,
  moveTodoList,
  setSortOrder,
  setTodoCompleted,
  setTodosCompleted,
  updateTodo,
  type TodoPatch,
} from './todos';

let db: DbBackend;
describe.each(testBackendKinds)('on the %s backend', (kind) => {
  beforeEach(async () => {
    db = await installTwoListTestDb(kind);
  });
  afterEach(() => vi.useRealTimers());

  const row = async (id: number) => (await getTodo(id)) as TodoRow;
  const stamp = '2000-01-01 00:00:00';

  describe('createTodo', () => {
    it('stores defaults, keeps "" and 0 as given, and links tags', async () => {
      await db.run("INSERT INTO tags (id, name) VALUES (1, 'x'), (2, 'y')");
      const id = await createTodo(1, '  标题 ', { note: null, priority: 0, due_at: '2025-03-07', tagIds: [2, 1, 2] });
      expect(await row(id)).toMatchObject({
        list_id: 1,
        title: '  标题 ',
        note: '',
        flagged: 0,
        priority: 0,
        due_at: '2025-03-07',
        repeat_rule: null,
        parent_id: null,
        completed: 0,
        deleted_at: null,
      });
      expect((await getAllTodoTags()).map((l) => l.tag_id).sort()).toEqual([1, 2]);
    });

    it('createTodoRow hands back the row as stored; an update of a task that is gone hands back nothing', async () => {
      const created = await createTodoRow(1, '新', { flagged: 1 });
      expect(created).toEqual(await row(created.id));
      expect((await getAllTodos())[0]).toEqual(created);
      expect(await updateTodo(999, { title: 'x' })).toBeUndefined();
    });

    it('a new task lists above reordered ones; subtasks and unknown lists follow the foreign keys', async () => {
      const a = await createTodo(1, 'a');
      const b = await createTodo(1, 'b');
      const c = await createTodo(1, 'c');
      await setSortOrder([a, b, c]);
      const d = await createTodo(1, 'd', { parent_id: a });
      expect((await getAllTodos()).map((t) => t.id)).toEqual([d, a, b, c]);
      expect((await row(d)).parent_id).toBe(a);
      await expect(createTodo(99, 'x')).rejects.toThrow(/FOREIGN KEY/);
    });

    it('a subtask is added only under a live parent', async () => {
      const parent = await createTodo(1, '父');
      await softDeleteTodo(parent);
      for (const parent_id of [parent, 999]) {
        await expect(createTodo(1, '子', { parent_id })).rejects.toThrow('父任务已删除，无法添加子任务');
      }
      expect(await db.select('SELECT id FROM todos')).toEqual([{ id: parent }]);
    });
  });

  describe('updateTodo', () => {
    it.each<{ name: string; patch: Record<string, unknown>; changed: Partial<TodoRow>; touches: boolean }>([
      {
        name: 'only whitelisted keys are set',
        patch: { title: '新', deleted_at: 'x', id: 77 },
        changed: { title: '新' },
        touches: true,
      },
      { name: 'a patch of created_at alone changes nothing', patch: { created_at: 'x' }, changed: {}, touches: false },
      { name: 'an empty patch changes nothing', patch: {}, changed: {}, touches: false },
      {
        name: 'an own __proto__ key is ignored',
        patch: JSON.parse('{"__proto__": {"title": "bad"}, "note": "n"}') as Record<string, unknown>,
        changed: { note: 'n' },
        touches: true,
      },
      {
        name: 'null clears a column',
        patch: { due_at: null, notified_at: null },
        changed: { due_at: null, notified_at: null },
        touches: true,
      },
    ])('$name', async ({ patch, changed, touches }) => {
      await db.run(
        "INSERT INTO todos (id, list_id, title, due_at, notified_at, updated_at) VALUES (5, 1, 't', '2025-01-01', 'n', ?)",
        [stamp],
      );
      const before = await row(5);
      const handed = await updateTodo(5, patch as TodoPatch);
      const after = await row(5);
      expect({ ...after, updated_at: '' }).toEqual({ ...before, ...changed, updated_at: '' });
      // The row as it now stands, read back by the write itself; nothing when nothing was written.
      expect(handed).toEqual(touches ? after : undefined);
      const updated_at = after.updated_at;
      expect(updated_at !== stamp).toBe(touches);
    });
  });

  describe('completion', () => {
    beforeEach(async () => {
      await db.run(`INSERT INTO todos (id, list_id, title, parent_id, completed, completed_at, notified_at, updated_at) VALUES
        (1, 1, 'parent', NULL, 0, NULL, '2025-01-01 08:00:00', '${stamp}'),
        (2, 1, 'open sub', 1, 0, NULL, NULL, '${stamp}'),
        (3, 1, 'done sub', 1, 1, '2020-01-01 00:00:00.000', NULL, '${stamp}'),
        (4, 1, 'other', NULL, 0, NULL, 'n', '${stamp}')`);
    });

    it('completing a parent completes every subtask with one time carrying milliseconds', async () => {
      await setTodoCompleted(1, true);
      const rows = await Promise.all([1, 2, 3].map(row));
      expect(rows.map((r) => r.completed)).toEqual([1, 1, 1]);
      expect(new Set(rows.map((r) => r.completed_at)).size).toBe(1);
      expect(rows[0].completed_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$/);
      expect(rows[0].notified_at).toBe('2025-01-01 08:00:00');
      expect((await row(4)).completed).toBe(0);
    });

    it('reopening a parent clears its stamps and leaves its subtasks completed', async () => {
      await setTodoCompleted(1, true);
      await setTodoCompleted(1, false);
      expect(await row(1)).toMatchObject({ completed: 0, completed_at: null, notified_at: null });
      expect([(await row(2)).completed, (await row(3)).completed]).toEqual([1, 1]);
    });

    it('setTodosCompleted moves subtasks with their parents both ways', async () => {
      await setTodosCompleted([1, 4], true);
      const done = await Promise.all([1, 2, 3, 4].map(row));
      expect(done.map((r) => r.completed)).toEqual([1, 1, 1, 1]);
      expect(new Set(done.map((r) => r.completed_at)).size).toBe(1);
      await setTodosCompleted([1], false);
      expect((await Promise.all([1, 2, 3, 4].map(row))).map((r) => [r.completed, r.completed_at === null])).toEqual([
        [0, true],
        [0, true],
        [0, true],
        [1, false],
      ]);
      expect((await row(4)).notified_at).toBe('n');
    });
  });

  describe('ordering and moving', () => {
    it.each([
      { ids: [7, 3, 9], want: { 7: 3, 3: 2, 9: 1, 5: 500 } },
      { ids: [9], want: { 7: 700, 3: 300, 9: 1, 5: 500 } },
      { ids: [], want: { 7: 700, 3: 300, 9: 900, 5: 500 } },
    ])('setSortOrder($ids) numbers down to 1 and leaves updated_at and the rest alone', async ({ ids, want }) => {
      for (const id of [3, 5, 7, 9]) {
        await db.run('INSERT INTO todos (id, list_id, title, sort_order, updated_at) VALUES (?,1,?,?,?)', [
          id,
          't',
          id * 100,
          stamp,
        ]);
      }
      await setSortOrder(ids);
      const rows = await db.select<TodoRow>('SELECT * FROM todos');
      expect(Object.fromEntries(rows.map((r) => [r.id, r.sort_order]))).toEqual(want);
      expect(rows.every((r) => r.updated_at === stamp)).toBe(true);
    });

    it('moveTodoList takes the subtasks along', async () => {
      await db.run(
        "INSERT INTO todos (id, list_id, title, parent_id) VALUES (1, 1, 'p', NULL), (2, 1, 's', 1), (3, 1, 'x', NULL)",
      );
      await moveTodoList(1, 2);
      expect((await db.select<TodoRow>('SELECT * FROM todos ORDER BY id')).map((r) => r.list_id)).toEqual([2, 2, 1]);
    });
  });
});
