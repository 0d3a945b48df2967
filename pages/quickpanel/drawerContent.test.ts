import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ListRow } from '../data';
import { todoRow } from '../data/testRows';
import { installStorage, removeStorage } from '../store/testSupport';
import {
  drawerLists,
  drawerMenuItems,
  dueKeepingTime,
  listViewRows,
  loadDrawerView,
  storeDrawerView,
  submitQuickAdd,
  viewFromKey,
  viewKeyOf,
  type DrawerRowActions,
} from './drawerContent';

const now = '2025-06-10 10:00:00';
const list = (id: number, name: string): ListRow => ({ id, name, sort_order: id, created_at: '' }) as ListRow;
const lists = [list(1, '我的待办'), list(2, '工作'), list(3, '空列表')];

describe('drawerLists', () => {
  it('today: tasks due today in store order, a past time included, completed and subtasks never', () => {
    const todos = [
      todoRow({ id: 1, due_at: '2025-06-10 08:00:00' }),
      todoRow({ id: 2, due_at: '2025-06-10' }),
      todoRow({ id: 3, due_at: '2025-06-10', completed: 1 }),
      todoRow({ id: 4, due_at: '2025-06-10', parent_id: 2 }),
      todoRow({ id: 5, due_at: '2025-06-11' }),
    ];
    const content = drawerLists(todos, lists, now);
    expect(content.dueList.map((t) => t.id)).toEqual([1, 2]);
    // The task due at 08:00 is also counted as overdue.
    expect(content.overdueCount).toBe(1);
  });

  it('shows the first 8 of 9 tasks due today', () => {
    const todos = Array.from({ length: 9 }, (_, i) => todoRow({ id: 20 - i, due_at: '2025-06-10' }));
    expect(drawerLists(todos, lists, now).dueList.map((t) => t.id)).toEqual([20, 19, 18, 17, 16, 15, 14, 13]);
  });

  it('recent: undated and later tasks, newest first, at most 5; never today or overdue', () => {
    const todos = [
      todoRow({ id: 1 }),
      todoRow({ id: 9, due_at: '2025-06-11 09:00:00' }),
      todoRow({ id: 3, due_at: '2025-06-10' }),
      todoRow({ id: 4, due_at: '2025-06-09' }),
      todoRow({ id: 7 }),
      todoRow({ id: 2 }),
      todoRow({ id: 8, due_at: '2025-07-01' }),
      todoRow({ id: 6 }),
      todoRow({ id: 5, completed: 1 }),
    ];
    expect(drawerLists(todos, lists, now).recentList.map((t) => t.id)).toEqual([9, 8, 7, 6, 2]);
  });

  it('overdue: by due text ascending, a date before the same day with a time, at most 50', () => {
    const todos = [
      todoRow({ id: 1, due_at: '2025-06-09 12:00:00' }),
      todoRow({ id: 2, due_at: '2025-06-09' }),
      todoRow({ id: 3, due_at: '2025-06-01 08:00:00' }),
      todoRow({ id: 4, due_at: '2025-06-10' }),
      todoRow({ id: 5, due_at: '2025-06-08', completed: 1 }),
    ];
    const content = drawerLists(todos, lists, now);
    expect(content.overdueList.map((t) => t.id)).toEqual([3, 2, 1]);
    const many = Array.from({ length: 60 }, (_, i) => todoRow({ id: i + 1, due_at: '2025-01-01' }));
    expect(drawerLists(many, lists, now).overdueList).toHaveLength(50);
    expect(drawerLists(many, lists, now).overdueCount).toBe(60);
  });

  it('all: every list with open tasks in list order, without limit; subtask counts include completed ones', () => {
    const todos = [
      ...Array.from({ length: 40 }, (_, i) => todoRow({ id: 100 + i, list_id: 2 })),
      todoRow({ id: 1, list_id: 1 }),
      todoRow({ id: 2, list_id: 1, parent_id: 1 }),
      todoRow({ id: 3, list_id: 1, parent_id: 1, completed: 1 }),
      todoRow({ id: 4, list_id: 3, completed: 1 }),
    ];
    const content = drawerLists(todos, lists, now);
    expect(content.allGroups.map((g) => [g.list.id, g.items.length])).toEqual([
      [1, 1],
      [2, 40],
    ]);
    expect(content.subtaskCounts.get(1)).toBe(2);
  });

  it('a list view: its open top-level tasks, at most 30; a deleted list has none', () => {
    const todos = Array.from({ length: 35 }, (_, i) => todoRow({ id: i + 1, list_id: 2 }));
    expect(listViewRows(todos, 2)).toHaveLength(30);
    expect(listViewRows(todos, 99)).toEqual([]);
  });
});

describe('the panel view', () => {
  beforeEach(() => installStorage());
  afterEach(() => removeStorage());

  it.each([
    ['smart:today', { type: 'smart', key: 'today' }],
    ['smart', { type: 'smart', key: 'today' }],
    ['smart:overdue', { type: 'smart', key: 'overdue' }],
    ['smart:all', { type: 'smart', key: 'all' }],
    ['list:2', { type: 'list', id: 2 }],
    ['list:9', { type: 'smart', key: 'today' }],
    ['list:x', { type: 'smart', key: 'today' }],
    ['smart:flagged', { type: 'smart', key: 'today' }],
  ])('a stored %s comes back as %o', (stored, view) => {
    localStorage.setItem('brisklist-drawer-view', stored);
    expect(loadDrawerView([1, 2])).toEqual(view);
  });

  it('gives today without a stored value and with a blocked storage', () => {
    expect(loadDrawerView([1])).toEqual({ type: 'smart', key: 'today' });
    installStorage(true);
    expect(loadDrawerView([1])).toEqual({ type: 'smart', key: 'today' });
    expect(() => storeDrawerView({ type: 'smart', key: 'all' })).not.toThrow();
  });

  it('stores the key of a chosen view, and reads select values back', () => {
    storeDrawerView(viewFromKey('smart:overdue'));
    expect(localStorage.getItem('brisklist-drawer-view')).toBe('smart:overdue');
    expect(viewKeyOf(viewFromKey('list:12'))).toBe('list:12');
  });
});

describe('the row menu', () => {
  it.each([
    ['a timed due keeps its time', '2025-06-09 14:30:00', '2025-06-11 14:30:00'],
    ['a date-only due stays a date', '2025-06-09', '2025-06-11'],
    ['no due gets the date', null, '2025-06-11'],
  ])('%s', (_, old, expected) => {
    expect(dueKeepingTime(old, '2025-06-11')).toBe(expected);
  });

  function menuOf(fields: Parameters<typeof todoRow>[0]) {
    const actions: DrawerRowActions = {
      toggle: vi.fn(),
      setFlag: vi.fn(),
      setDue: vi.fn(),
      openDetail: vi.fn(),
      remove: vi.fn(),
    };
    const items = drawerMenuItems(todoRow(fields), actions, { today: '2025-06-10', tomorrow: '2025-06-11' });
    const run = (id: string) => items.find((i) => i.id === id)?.onSelect?.();
    return { items, actions, run };
  }

  it('lists its entries in order, offers clearing only for a dated task and flags by the current flag', () => {
    const undated = menuOf({ id: 1 });
    expect(undated.items.filter((i) => !i.hidden).map((i) => i.label)).toEqual([
      '标记完成',
      '添加旗标',
      '设为今天',
      '设为明天',
      '打开详情',
      '删除',
    ]);
    expect(undated.items.filter((i) => i.separatorBefore).map((i) => i.id)).toEqual(['due-today', 'open-detail', 'delete']);
    expect(undated.items.find((i) => i.id === 'delete')?.danger).toBe(true);

    const dated = menuOf({ id: 2, due_at: '2025-06-09 14:30:00', flagged: 1 });
    expect(dated.items.find((i) => i.id === 'due-clear')?.hidden).toBe(false);
    expect(dated.items.find((i) => i.id === 'flag')?.label).toBe('取消旗标');
    dated.run('flag');
    dated.run('due-tomorrow');
    dated.run('due-clear');
    expect(dated.actions.setFlag).toHaveBeenCalledWith(expect.objectContaining({ id: 2 }), 0);
    expect(vi.mocked(dated.actions.setDue).mock.calls.map((c) => c[1])).toEqual(['2025-06-11 14:30:00', null]);
  });
});

describe('quick add', () => {
  function input(initial: string) {
    const state = { text: initial, errors: [] as string[], added: [] as [string, number | null][] };
    let fail: Error | null = null;
    const deps = {
      addTodo: async (title: string, listId: number | null) => {
        state.added.push([title, listId]);
        if (fail) throw fail;
      },
      showError: (message: string) => state.errors.push(message),
      setText: (update: (current: string) => string) => void (state.text = update(state.text)),
    };
    return { state, deps, failWith: (e: Error) => void (fail = e) };
  }

  it('adds the trimmed text to the target list and empties the input; spaces only add nothing and stay', async () => {
    const { state, deps } = input('  买牛奶 ');
    submitQuickAdd(state.text, 2, deps);
    expect(state).toMatchObject({ text: '', added: [['买牛奶', 2]] });
    state.text = '   ';
    submitQuickAdd(state.text, null, deps);
    expect(state).toMatchObject({ text: '   ', added: [['买牛奶', 2]] });
  });

  it('shows a failure and gives the typed text back, unless a new one is being typed', async () => {
    const first = input(' 交房租');
    first.failWith(new Error('database is locked'));
    submitQuickAdd(first.state.text, null, first.deps);
    expect(first.state.text).toBe('');
    await Promise.resolve();
    await Promise.resolve();
    expect(first.state).toMatchObject({ text: ' 交房租', errors: ['database is locked'] });

    const second = input('交房租');
    second.failWith(new Error('database is locked'));
    submitQuickAdd(second.state.text, null, second.deps);
    second.state.text = '另一条';
    await Promise.resolve();
    await Promise.resolve();
    expect(second.state.text).toBe('另一条');
  });
});
