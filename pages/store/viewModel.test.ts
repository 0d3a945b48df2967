import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { TagRow, TodoRow, TodoTagRow } from '../data';
import { listRow, todoRow } from '../data/testRows';
import { buildTaskView, countSmartViews, groupByList } from './viewModel';
import type { ViewSelector } from './types';

// Friday 2025-03-07 10:00 local time, in whatever zone the tests run.
beforeAll(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2025, 2, 7, 10, 0, 0));
});
afterAll(() => {
  vi.useRealTimers();
});

function todo(id: number, fields: Partial<TodoRow> = {}): TodoRow {
  return todoRow({
    id,
    sort_order: 1000 - id,
    created_at: '2025-03-01 08:00:00',
    updated_at: '2025-03-01 08:00:00',
    ...fields,
  });
}

const lists = [listRow({ id: 1, name: '我的待办', is_default: 1 }), listRow({ id: 2, name: '工作' })];

// One board of tasks that every smart view sees differently.
const board: TodoRow[] = [
  todo(1, { title: '早会', due_at: '2025-03-07 08:00:00' }), // today, timed, already past
  todo(2, { title: '交报告', due_at: '2025-03-07', list_id: 2 }), // today, date only
  todo(3, { title: '明天的事', due_at: '2025-03-08 09:00:00' }),
  todo(4, { title: '昨天的事', due_at: '2025-03-06' }), // overdue since midnight
  todo(5, { title: '重要', flagged: 1 }),
  todo(6, { title: '已做完', due_at: '2025-03-07', completed: 1, completed_at: '2025-03-07 09:00:00.000', flagged: 1 }),
  todo(7, { title: '子任务', parent_id: 1, due_at: '2025-03-07 08:00:00' }),
];
const ids = (rows: TodoRow[]) => rows.map((t) => t.id);

describe('countSmartViews', () => {
  it('counts open top-level tasks per view and completed ones apart', () => {
    expect(countSmartViews(board)).toEqual({ all: 5, today: 2, upcoming: 4, flagged: 1, overdue: 2, completed: 1 });
  });

  it('counts nothing without tasks', () => {
    expect(countSmartViews([])).toEqual({ all: 0, today: 0, upcoming: 0, flagged: 0, overdue: 0, completed: 0 });
  });
});

describe('buildTaskView over the smart views', () => {
  const cases: {
    key: 'all' | 'today' | 'flagged' | 'overdue';
    title: string;
    open: number[];
    done: number[];
    doneGrouped: boolean;
  }[] = [
    { key: 'all', title: '全部', open: [1, 2, 3, 4, 5], done: [6], doneGrouped: true },
    { key: 'today', title: '今天', open: [1, 2], done: [6], doneGrouped: true },
    { key: 'flagged', title: '旗标', open: [5], done: [6], doneGrouped: true },
    { key: 'overdue', title: '逾期', open: [1, 4], done: [], doneGrouped: false },
  ];
  it.each(cases)('$key', ({ key, title, open, done, doneGrouped }) => {
    const vm = buildTaskView({ type: 'smart', key }, lists, board, '');
    expect(vm.title).toBe(title);
    expect(ids(vm.activeItems)).toEqual(open);
    expect(ids(vm.doneItems)).toEqual(done);
    expect(vm.showDoneSection).toBe(true);
    expect(vm.mainDone).toBe(false);
    expect(vm.dateGroups).toBeNull();
    expect(vm.groups?.flatMap((g) => ids(g.items)).sort()).toEqual([...open].sort());
    expect(vm.doneGroups === null).toBe(!doneGrouped);
  });

  it('upcoming sorts by due text and groups by day, yesterday first, date-only before timed', () => {
    const vm = buildTaskView({ type: 'smart', key: 'upcoming' }, lists, board, '');
    expect(vm.title).toBe('计划');
    expect(vm.dateGroups?.map((g) => [g.label, ids(g.items)])).toEqual([
      ['昨天 · 3月6日', [4]],
      ['今天 · 3月7日', [2, 1]],
      ['明天 · 3月8日', [3]],
    ]);
    expect(ids(vm.activeItems)).toEqual([4, 2, 1, 3]);
    expect(vm.doneItems).toEqual([]);
    expect(vm.groups).toBeNull();
    expect(vm.showDoneSection).toBe(false);
  });

  it('completed groups by completion day, newest first, with the year for earlier years', () => {
    const done = [
      todo(10, { completed: 1, completed_at: '2025-03-07 09:00:00.000' }),
      todo(11, { completed: 1, completed_at: '2024-12-31 22:00:00.000' }),
      todo(12, { completed: 1, completed_at: null, updated_at: '2025-03-05 18:00:00' }),
      todo(9, { completed: 1, completed_at: null, updated_at: '' }),
      todo(13, { completed: 1, completed_at: '2025-03-07 09:30:00.000' }),
      todo(14, { completed: 0 }),
    ];
    const vm = buildTaskView({ type: 'smart', key: 'completed' }, lists, done, '');
    expect(vm.dateGroups?.map((g) => [g.label, ids(g.items)])).toEqual([
      ['今天 · 3月7日', [13, 10]],
      ['2024年 · 12月31日 周二', [11]],
      ['3月5日 周三', [12]],
      ['未知时间', [9]],
    ]);
    expect(vm).toMatchObject({
      title: '已完成',
      mainDone: true,
      activeItems: [],
      groups: null,
      doneGroups: null,
      showDoneSection: false,
    });
  });

  it('stats has an empty title and no tasks', () => {
    const vm = buildTaskView({ type: 'stats' }, lists, board, '');
    expect(vm.title).toBe('');
    expect(vm.activeItems).toEqual([]);
    expect(vm.doneItems).toEqual([]);
  });
});

describe('buildTaskView over lists and tags', () => {
  const tags: TagRow[] = [
    { id: 1, name: 'Home', color: '#378ADD', sort_order: 1 },
    { id: 2, name: '紧急', color: '#5DCAA5', sort_order: 2 },
  ];
  const links: TodoTagRow[] = [
    { todo_id: 1, tag_id: 1 },
    { todo_id: 1, tag_id: 2 },
    { todo_id: 3, tag_id: 1 },
    { todo_id: 6, tag_id: 1 },
    { todo_id: 6, tag_id: 2 },
  ];

  const cases: { name: string; view: ViewSelector; title: string; open: number[]; done: number[]; doneGrouped: boolean }[] = [
    { name: 'a list', view: { type: 'list', id: 2 }, title: '工作', open: [2], done: [], doneGrouped: false },
    { name: 'a deleted list', view: { type: 'list', id: 99 }, title: '未知列表', open: [], done: [], doneGrouped: false },
    { name: 'two tags', view: { type: 'tags', ids: [1, 2] }, title: 'Home + 紧急', open: [1], done: [6], doneGrouped: true },
    {
      name: 'a repeated tag id',
      view: { type: 'tags', ids: [1, 1] },
      title: 'Home + Home',
      open: [1, 3],
      done: [6],
      doneGrouped: true,
    },
    { name: 'a tag that is gone', view: { type: 'tags', ids: [1, 42] }, title: 'Home', open: [], done: [], doneGrouped: true },
    { name: 'only gone tags', view: { type: 'tags', ids: [42] }, title: '标签', open: [], done: [], doneGrouped: true },
  ];
  it.each(cases)('$name', ({ view, title, open, done, doneGrouped }) => {
    const vm = buildTaskView(view, lists, board, '', tags, links);
    expect(vm.title).toBe(title);
    expect(ids(vm.activeItems)).toEqual(open);
    expect(ids(vm.doneItems)).toEqual(done);
    expect(vm.doneGroups === null).toBe(!doneGrouped);
    expect(vm.showDoneSection).toBe(true);
  });

  const searches: { search: string; found: number[] }[] = [
    { search: 'home', found: [1, 3] }, // tag name only, typed in lower case
    { search: 'abc', found: [5] }, // note holds "ABC"
    { search: '  早会 ', found: [1] },
    { search: '   ', found: [1, 2, 3, 4, 5] },
    { search: 'nothing', found: [] },
  ];
  it.each(searches)('search "$search" looks at title, note and tag names', ({ search, found }) => {
    const rows = board.map((t) => (t.id === 5 ? { ...t, note: 'see ABC' } : t));
    const vm = buildTaskView({ type: 'smart', key: 'all' }, lists, rows, search, tags, links);
    expect(ids(vm.activeItems)).toEqual(found);
  });

  it('groups by list in sidebar order; an unknown list comes after the first 99 as "未知列表"', () => {
    const many = Array.from({ length: 101 }, (_, i) => listRow({ id: 100 + i, name: `L${i}` }));
    const rows = [
      todo(1, { list_id: 500 }),
      todo(2, { list_id: 200 }),
      todo(3, { list_id: 100 }),
      todo(4, { list_id: 198 }),
      todo(5, { list_id: 199 }),
    ];
    const groups = groupByList(rows, many);
    expect(groups.map((g) => [g.list.id, g.list.name])).toEqual([
      [100, 'L0'],
      [198, 'L98'],
      [500, '未知列表'], // ties with the 100th list; its first row came earlier
      [199, 'L99'],
      [200, 'L100'],
    ]);
  });
});
