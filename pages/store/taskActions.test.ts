import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as repo from '../data';
import { installTestDb } from '../data/testBackend';
import { emittedPayloads, installShell, installStorage, readyStore, seedFixture } from './testSupport';
import type { TaskStoreHook } from './taskStore';
import type { Fixture } from './testSupport';

// Friday 2025-03-07 10:00 local time; only the date is faked, timers stay real.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2025, 2, 7, 10, 0, 0));
  installStorage();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  repo.setDbForTests(null);
});

const byTitle = (store: TaskStoreHook, title: string) => store.getState().todos.filter((t) => t.title === title);

describe('repeat roll-over on completion', () => {
  const cases = [
    { name: 'daily, timed, due yesterday', due: '2025-03-06 09:00:00', rule: 'daily', next: '2025-03-08 09:00:00' },
    { name: 'daily, due today later', due: '2025-03-07 18:00:00', rule: 'daily', next: '2025-03-08 18:00:00' },
    { name: 'date only → end of the next day', due: '2025-03-07', rule: 'daily', next: '2025-03-08 23:59:59' },
    { name: 'weekly, due in the future', due: '2025-03-20 08:00:00', rule: 'weekly', next: '2025-03-27 08:00:00' },
    { name: 'no due', due: null, rule: 'daily', next: null },
    { name: 'no rule', due: '2025-03-06 09:00:00', rule: null, next: null },
  ];
  it.each(cases)('$name', async ({ due, rule, next }) => {
    const f = await seedFixture();
    const id = await repo.createTodo(f.inbox, '浇花', { due_at: due, repeat_rule: rule, flagged: 1, priority: 2, note: '阳台' });
    const store = await readyStore();
    await store.getState().toggleTodo(id);
    const copies = byTitle(store, '浇花').filter((t) => t.id !== id);
    if (next === null) {
      expect(copies).toEqual([]);
      return;
    }
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatchObject({
      due_at: next,
      repeat_rule: rule,
      flagged: 1,
      priority: 2,
      note: '阳台',
      completed: 0,
      notified_at: null,
      list_id: f.inbox,
      parent_id: null,
    });
  });

  it('copies tags and every subtask (in order, without due), never images', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.parent, { due_at: '2025-03-06 09:00:00', repeat_rule: 'daily' });
    const second = await repo.createTodo(f.inbox, '写结论', { parent_id: f.parent, flagged: 1 });
    await repo.setSortOrder([second, f.child]); // shown: 写结论 above 收集数据
    await repo.setTodoCompleted(second, true);
    await repo.setTodoTags(f.child, [f.tag]);
    const store = await readyStore();

    await store.getState().toggleTodo(f.parent);

    const s = store.getState();
    const next = s.todos.find((t) => t.title === '写周报' && t.id !== f.parent)!;
    expect(next.due_at).toBe('2025-03-08 09:00:00');
    const subs = s.todos.filter((t) => t.parent_id === next.id); // display order
    expect(subs.map((t) => [t.title, t.completed, t.due_at, t.repeat_rule, t.flagged])).toEqual([
      ['写结论', 0, null, null, 1],
      ['收集数据', 0, null, null, 0],
    ]);
    const tagsOf = (id: number) => s.todoTags.filter((l) => l.todo_id === id).map((l) => l.tag_id);
    expect(tagsOf(next.id)).toEqual([f.tag]);
    expect(tagsOf(subs[1].id)).toEqual([f.tag]);
    expect(await repo.getImages(next.id)).toEqual([]);
  });

  it('completing without a next instance updates the task and its subtasks in place and leaves the rest as read', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const before = store.getState().todos;

    await store.getState().toggleTodo(f.parent);

    const after = store.getState().todos;
    expect(after.map((t) => t.id)).toEqual(before.map((t) => t.id));
    expect(after.find((t) => t.id === f.parent)).toMatchObject({ completed: 1 });
    expect(after.find((t) => t.id === f.child)).toMatchObject({ completed: 1 });
    expect(after.find((t) => t.id === f.child)?.completed_at).toBe(after.find((t) => t.id === f.parent)?.completed_at);
    const untouched = (list: typeof before) => list.filter((t) => t.id !== f.parent && t.id !== f.child);
    expect(untouched(after)).toEqual(untouched(before));
    expect(after).toEqual(await repo.getAllTodos());
  });

  it('a fast double toggle completes once and makes one next instance; reopening makes none', async () => {
    const f = await seedFixture();
    const id = await repo.createTodo(f.inbox, '跑步', { due_at: '2025-03-06 07:00:00', repeat_rule: 'daily' });
    const store = await readyStore();
    await Promise.all([store.getState().toggleTodo(id), store.getState().toggleTodo(id)]);
    expect(byTitle(store, '跑步')).toHaveLength(2);
    expect(store.getState().todos.find((t) => t.id === id)?.completed).toBe(1);

    await store.getState().toggleTodo(id);
    expect(byTitle(store, '跑步')).toHaveLength(2);
    expect(store.getState().todos.find((t) => t.id === id)).toMatchObject({ completed: 0, completed_at: null });
  });

  it('batchToggle rolls over only the tasks it completed', async () => {
    const f = await seedFixture();
    const open = await repo.createTodo(f.inbox, '周会', { due_at: '2025-03-06 09:00:00', repeat_rule: 'weekly' });
    const closed = await repo.createTodo(f.inbox, '月报', { due_at: '2025-03-01 09:00:00', repeat_rule: 'monthly' });
    await repo.setTodoCompleted(closed, true);
    const store = await readyStore();
    await store.getState().batchToggle([open, closed]);
    expect(byTitle(store, '周会').map((t) => t.due_at)).toEqual(['2025-03-13 09:00:00', '2025-03-06 09:00:00']);
    expect(byTitle(store, '月报')).toHaveLength(1);
  });
});

describe('failures and overlaps', () => {
  it('a quick add naming a tag deleted meanwhile adds nothing, re-reads the store and says why', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const live = (await repo.getAllTodos()).length;
    await repo.deleteTagById(f.tag); // by the other window
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(store.getState().addTodo('带标签', { tagIds: [f.tag] })).rejects.toThrow('所选标签已被删除，待办未添加');
    expect(await repo.getAllTodos()).toHaveLength(live);
    expect(store.getState().tags).toEqual([]);
    expect(byTitle(store, '带标签')).toEqual([]);
  });

  it('completing a repeating task whose tag went away fails whole, and the retry rolls over once', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.parent, { due_at: '2025-03-06 09:00:00', repeat_rule: 'daily' });
    const store = await readyStore();
    await repo.deleteTagById(f.tag); // the store still believes the task carries it
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(store.getState().toggleTodo(f.parent)).rejects.toThrow(/FOREIGN KEY/);
    expect((await repo.getTodo(f.parent))?.completed).toBe(0);
    expect(byTitle(store, '写周报')).toHaveLength(1);
    await store.getState().toggleTodo(f.parent);
    expect(byTitle(store, '写周报')).toHaveLength(2);
  });

  it('a second batch completion while the first runs does nothing: one next instance', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.other, { due_at: '2025-03-06 09:00:00', repeat_rule: 'daily' });
    const store = await readyStore();
    await Promise.all([store.getState().batchToggle([f.other]), store.getState().batchToggle([f.other])]);
    expect(byTitle(store, '开会')).toHaveLength(2);
  });

  it('a patch member holding undefined is absent: the due and its reminder stamp stay', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.other, { due_at: '2025-03-06 09:00:00', notified_at: '2025-03-06 09:00:00' });
    const store = await readyStore();
    await store.getState().updateTodo(f.other, { title: '改名', due_at: undefined });
    expect(await repo.getTodo(f.other)).toMatchObject({
      title: '改名',
      due_at: '2025-03-06 09:00:00',
      notified_at: '2025-03-06 09:00:00',
    });
  });
});

describe('deletion toasts', () => {
  it('three deletions in a row gather in one toast whose undo restores them all', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const binBefore = store.getState().recycleCount;
    const { deleteTodo } = store.getState();

    await deleteTodo(f.parent);
    expect(store.getState().toast).toMatchObject({
      message: '已删除「写周报」（可在回收站恢复）',
      kind: 'delete',
      count: 1,
      duration: 7000,
    });
    await deleteTodo(f.done);
    await deleteTodo(f.other);
    const toast = store.getState().toast!;
    expect(toast).toMatchObject({ message: '已删除 3 项（可在回收站恢复）', kind: 'delete', count: 3, duration: 7000 });
    expect(store.getState().recycleCount).toBe(binBefore + 4); // the subtask went along

    // The undo brings them back the latest first.
    const inner = await repo.getDb();
    const restored: number[] = [];
    repo.setDbForTests({
      init: () => inner.init(),
      flush: () => inner.flush(),
      select: (sql, values) => inner.select(sql, values),
      transaction: (work) => inner.transaction(work),
      run: (sql, values) => {
        if (sql.startsWith('UPDATE todos SET deleted_at = NULL')) restored.push(values![1] as number);
        return inner.run(sql, values);
      },
    });
    await toast.undo!();
    expect(restored).toEqual([f.other, f.done, f.parent]);
    const live = store.getState().todos.map((t) => t.id);
    expect(live).toEqual(expect.arrayContaining([f.parent, f.child, f.done, f.other]));
    expect(store.getState().recycleCount).toBe(binBefore);
  });

  it('a deletion after another kind of toast starts a toast of its own', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().moveTodoToList(f.other, f.inbox);
    await store.getState().deleteTodo(f.other);
    expect(store.getState().toast).toMatchObject({ message: '已删除「开会」（可在回收站恢复）', count: 1 });
  });

  it('batchDelete names the count, clears a selection it took, and its undo restores', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().select(f.child);
    await store.getState().batchDelete([f.parent, f.other]);
    const s = store.getState();
    expect(s.selectedId).toBeNull();
    expect(s.toast).toMatchObject({ message: '已删除 2 项（可在回收站恢复）', kind: 'delete', count: 2, duration: 7000 });
    expect(s.todos.map((t) => t.id)).toEqual([f.done]);
    await s.toast!.undo!();
    expect(store.getState().todos).toHaveLength(4);
  });

  const selections = [
    { name: "deleting the selected subtask's parent clears it", selected: 'child', deleted: 'parent', kept: false },
    { name: 'deleting the selected task clears it', selected: 'parent', deleted: 'parent', kept: false },
    { name: 'deleting an unrelated task keeps it', selected: 'parent', deleted: 'other', kept: true },
    { name: 'deleting a subtask keeps its selected parent', selected: 'parent', deleted: 'child', kept: true },
  ] as const;
  it.each(selections)('selection: $name', async ({ selected, deleted, kept }) => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().select(f[selected]);
    await store.getState().deleteTodo(f[deleted]);
    expect(store.getState().selectedId).toBe(kept ? f[selected] : null);
  });
});

describe('adding and editing', () => {
  it('addTodo into an empty database seeds the default list and reloads the lists', async () => {
    await installTestDb();
    const store = await readyStore();
    await store.getState().addTodo('  第一条  ');
    const s = store.getState();
    expect(s.lists.map((l) => l.name)).toEqual(['我的待办']);
    expect(s.todos.map((t) => [t.title, t.list_id])).toEqual([['第一条', s.lists[0].id]]);
  });

  it('addTodo picks the asked list, else the viewed list, else the default list', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const { addTodo, setView } = store.getState();
    await addTodo('a', { listId: f.work });
    await addTodo('b', { listId: 999 }); // unknown: falls back to the default list
    setView({ type: 'list', id: f.work });
    await addTodo('c', { listId: 999, tagIds: [f.tag] });
    const listOf = (title: string) => byTitle(store, title)[0].list_id;
    expect([listOf('a'), listOf('b'), listOf('c')]).toEqual([f.work, f.inbox, f.work]);
    const c = byTitle(store, 'c')[0];
    expect(store.getState().todoTags).toContainEqual({ todo_id: c.id, tag_id: f.tag });
  });

  it('updateTodo clears the reminder stamp only when the due time changes', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.other, { due_at: '2025-03-07 09:00:00', notified_at: '2025-03-07 09:00:00' });
    const store = await readyStore();
    const stamp = () => store.getState().todos.find((t) => t.id === f.other)!.notified_at;
    await store.getState().updateTodo(f.other, { due_at: '2025-03-07 09:00:00', title: '开长会' });
    expect(stamp()).toBe('2025-03-07 09:00:00');
    await store.getState().updateTodo(f.other, { due_at: '2025-03-08 09:00:00' });
    expect(stamp()).toBeNull();
  });

  // With thousands of tasks the full re-read takes longer than the rest of an add or
  // an edit: the written row shows first and the other window hears of it then.
  const titlesOf = (rows: readonly repo.TodoRow[]) => rows.map((t) => t.title);
  it.each([
    {
      what: 'adding a task with a tag',
      act: (s: TaskStoreHook, f: Fixture) => s.getState().addTodo('新任务', { tagIds: [f.tag] }),
      early: (titles: string[], before: string[]) => titles[0] === '新任务' && titles.length === before.length + 1,
    },
    {
      what: 'renaming a task',
      act: (s: TaskStoreHook, f: Fixture) => s.getState().updateTodo(f.other, { title: '改名' }),
      early: (titles: string[], before: string[]) => titles.includes('改名') && titles.length === before.length,
    },
    {
      what: 'moving a task in the order',
      act: (s: TaskStoreHook, f: Fixture) => s.getState().updateTodo(f.other, { sort_order: 0 }),
      early: null,
    },
  ])('$what: the written row shows before the full re-read answers, unless its place moved', async ({ act, early }) => {
    const f = await seedFixture();
    const bridge = installShell();
    const store = await readyStore();
    const before = store.getState().todos;
    // Holds the full re-read of the tasks until released.
    const inner = await repo.getDb();
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let fullReads = 0;
    repo.setDbForTests({
      init: () => inner.init(),
      flush: () => inner.flush(),
      run: (sql, values) => inner.run(sql, values),
      transaction: (work) => inner.transaction(work),
      select: async (sql, values) => {
        if (!sql.startsWith('SELECT * FROM todos WHERE deleted_at IS NULL')) return inner.select(sql, values);
        fullReads++;
        await held;
        return inner.select(sql, values);
      },
    });
    const done = act(store, f);
    await vi.waitFor(() => expect(fullReads).toBe(1));
    const shown = store.getState().todos;
    if (early) {
      expect(early(titlesOf(shown), titlesOf(before))).toBe(true);
      expect(emittedPayloads(bridge)).toEqual([null]);
    } else {
      expect(shown).toBe(before);
      expect(emittedPayloads(bridge)).toEqual([]);
    }
    release();
    await done;
    expect(store.getState().todos).toEqual(await repo.getAllTodos());
    expect(store.getState().todoTags).toEqual(await repo.getAllTodoTags());
    // Found as shown: the re-read renders nothing new.
    if (early) expect(store.getState().todos).toBe(shown);
    expect(emittedPayloads(bridge)).toEqual([null]);
  });

  it('a full re-read that predates a later add does not take the later task away', async () => {
    await seedFixture();
    const store = await readyStore();
    // Each full read of the tasks sees the database as it was sent, and is answered when released.
    const inner = await repo.getDb();
    const answers: Array<() => void> = [];
    let holding = true;
    repo.setDbForTests({
      init: () => inner.init(),
      flush: () => inner.flush(),
      run: (sql, values) => inner.run(sql, values),
      transaction: (work) => inner.transaction(work),
      select: async <T>(sql: string, values?: repo.SqlParam[]) => {
        const rows = await inner.select<T>(sql, values);
        if (holding && sql.startsWith('SELECT * FROM todos WHERE deleted_at IS NULL')) {
          await new Promise<void>((r) => answers.push(r));
        }
        return rows;
      },
    });
    const { addTodo } = store.getState();
    const first = addTodo('第一');
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    const second = addTodo('第二');
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[0]();
    await first;
    expect(titlesOf(store.getState().todos).slice(0, 2)).toEqual(['第二', '第一']);
    holding = false;
    answers[1]();
    await second;
    expect(store.getState().todos).toEqual(await repo.getAllTodos());
  });

  it('addSubtask puts a trimmed subtask in the parent list', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().addSubtask(f.other, '  准备材料 ');
    await store.getState().addSubtask(f.other, '   ');
    expect(
      store
        .getState()
        .todos.filter((t) => t.parent_id === f.other)
        .map((t) => [t.title, t.list_id]),
    ).toEqual([['准备材料', f.work]]);
  });
});

describe('reordering and moving', () => {
  async function threeOpen() {
    const f = await seedFixture();
    const a = await repo.createTodo(f.work, 'A');
    const b = await repo.createTodo(f.work, 'B');
    const c = await repo.createTodo(f.work, 'C');
    await repo.setSortOrder([a, b, c, f.other]);
    return { f, a, b, c };
  }
  const shown = (store: TaskStoreHook, listId: number) =>
    store
      .getState()
      .todos.filter((t) => t.list_id === listId && t.parent_id === null && !t.completed)
      .map((t) => t.title);

  const cases = [
    { name: 'above the first', drag: 'C', target: 'A', pos: 'above', order: ['C', 'A', 'B', '开会'] },
    { name: 'below the last', drag: 'A', target: '开会', pos: 'below', order: ['B', 'C', '开会', 'A'] },
    { name: 'onto itself', drag: 'B', target: 'B', pos: 'above', order: ['A', 'B', 'C', '开会'] },
  ] as const;
  it.each(cases)('reorderTodo $name', async ({ drag, target, pos, order }) => {
    const { f } = await threeOpen();
    const store = await readyStore();
    const id = (title: string) => byTitle(store, title)[0].id;
    await store.getState().reorderTodo(id(drag), id(target), pos);
    expect(shown(store, f.work)).toEqual(order);
  });

  it('reorderTodo onto a completed task, a subtask or another list changes nothing', async () => {
    const { f, a } = await threeOpen();
    const store = await readyStore();
    const before = store.getState().todos;
    for (const target of [f.done, f.child, f.parent]) await store.getState().reorderTodo(a, target, 'above');
    expect(store.getState().todos).toBe(before);
  });

  it('reorderSubtask moves within one parent only', async () => {
    const f = await seedFixture();
    const second = await repo.createTodo(f.inbox, '第二步', { parent_id: f.parent });
    const foreign = await repo.createTodo(f.work, '别人的', { parent_id: f.other });
    const store = await readyStore();
    const subs = () =>
      store
        .getState()
        .todos.filter((t) => t.parent_id === f.parent)
        .map((t) => t.title);
    expect(subs()).toEqual(['第二步', '收集数据']);
    await store.getState().reorderSubtask(f.child, foreign, 'above');
    expect(subs()).toEqual(['第二步', '收集数据']);
    await store.getState().reorderSubtask(f.child, second, 'above');
    expect(subs()).toEqual(['收集数据', '第二步']);
  });

  it('moveTodoToList moves the subtasks along and its undo moves them back', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().moveTodoToList(f.child, f.work); // a subtask: nothing
    expect(store.getState().toast).toBeNull();
    await store.getState().moveTodoToList(f.parent, f.work);
    const listOf = (id: number) => store.getState().todos.find((t) => t.id === id)!.list_id;
    expect([listOf(f.parent), listOf(f.child)]).toEqual([f.work, f.work]);
    expect(store.getState().toast?.message).toBe('已移动到「工作」');
    await store.getState().toast!.undo!();
    expect([listOf(f.parent), listOf(f.child)]).toEqual([f.inbox, f.inbox]);
  });
});

describe('clearCompleted', () => {
  it('clears a list for good, keeps the bin badge right without an event, and undoes', async () => {
    const f = await seedFixture();
    // A completed task in the bin goes as well: the badge must follow in a plain browser.
    const binnedDone = await repo.createTodo(f.inbox, '旧的完成');
    await repo.setTodoCompleted(binnedDone, true);
    await repo.softDeleteTodo(binnedDone);
    const store = await readyStore();
    expect(store.getState().recycleCount).toBe(2);
    store.getState().setView({ type: 'list', id: f.inbox });
    store.getState().select(f.done);

    await store.getState().clearCompleted();
    const s = store.getState();
    expect(s.toast?.message).toBe('已清除 2 项已完成');
    expect(s.todos.find((t) => t.id === f.done)).toBeUndefined();
    expect(s.selectedId).toBeNull();
    expect(s.recycleCount).toBe(1);
    expect(await repo.getTodo(f.done)).toBeUndefined();

    await s.toast!.undo!();
    expect(store.getState().todos.find((t) => t.id === f.done)?.completed).toBe(1);
    expect(store.getState().recycleCount).toBe(2);
  });

  it('does nothing in the view "all" or in a list without completed tasks', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    await store.getState().clearCompleted();
    store.getState().setView({ type: 'list', id: f.work });
    await store.getState().clearCompleted();
    expect(store.getState().toast).toBeNull();
    expect(store.getState().todos.find((t) => t.id === f.done)).toBeDefined();
  });
});

describe('failures', () => {
  it('a failing write rejects with the engine error and leaves the store as it was', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const before = store.getState().todos;
    vi.spyOn(console, 'error').mockImplementation(() => undefined); // the backend's own failure record
    await expect(store.getState().updateTodo(f.parent, { list_id: 999 })).rejects.toThrow(/FOREIGN KEY/);
    expect(store.getState().todos).toBe(before);
    expect(store.getState().toast).toBeNull();
  });

  it('a toggle that fails still frees the task for the next toggle', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const spy = vi.spyOn(repo, 'setTodoCompleted').mockRejectedValueOnce(new Error('磁盘已满'));
    await expect(store.getState().toggleTodo(f.parent)).rejects.toThrow('磁盘已满');
    spy.mockRestore();
    await store.getState().toggleTodo(f.parent);
    expect(store.getState().todos.find((t) => t.id === f.parent)?.completed).toBe(1);
  });
});
