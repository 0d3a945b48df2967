import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { TagRow, TodoTagRow } from '../data';
import { listRow, todoRow } from '../data/testRows';
import { computeStats, lastDays, percent, topTags } from './stats';

const tag = (id: number, name = `tag${id}`): TagRow => ({ id, name, color: '#378ADD', sort_order: id });
const link = (todo_id: number, tag_id: number): TodoTagRow => ({ todo_id, tag_id });

// Wednesday 2025-03-12, 10:00 local time.
const now = new Date(2025, 2, 12, 10, 0, 0);

describe('lastDays', () => {
  const savedTz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = 'America/Los_Angeles';
  });
  afterAll(() => {
    if (savedTz === undefined) delete process.env.TZ;
    else process.env.TZ = savedTz;
  });

  // 2025-03-09 has 23 hours and 2025-11-02 has 25 in Los Angeles; stepping back in
  // 24-hour blocks from just after midnight or just before it skips or repeats a day.
  it.each([
    // Local wall times, built inside the test once the zone is set.
    ['after the spring change, just past midnight', [2025, 2, 11, 0, 30], '2025-03-05', '2025-03-11'],
    ['after the spring change, late evening', [2025, 2, 10, 23, 30], '2025-03-04', '2025-03-10'],
    ['after the autumn change, just past midnight', [2025, 10, 3, 0, 30], '2025-10-28', '2025-11-03'],
    ['on the autumn change day itself', [2025, 10, 2, 23, 59], '2025-10-27', '2025-11-02'],
  ] as const)('gives seven distinct consecutive days %s', (_, [y, mo, d, h, mi], first, last) => {
    expect(new Date(2025, 0, 1).getTimezoneOffset()).toBe(480);
    const days = lastDays(7, new Date(y, mo, d, h, mi));
    expect(days).toHaveLength(7);
    expect(new Set(days).size).toBe(7);
    expect([days[0], days[6]]).toEqual([first, last]);
    for (let i = 1; i < 7; i++) {
      const [y, m, d] = days[i - 1].split('-').map(Number);
      const next = new Date(y, m - 1, d + 1, 12);
      expect(days[i]).toBe(
        `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-${String(next.getDate()).padStart(2, '0')}`,
      );
    }
  });

  it('crosses a month and a year end', () => {
    // Built here, not at load, for the same reason.
    expect(lastDays(3, new Date(2026, 0, 1, 8))).toEqual(['2025-12-30', '2025-12-31', '2026-01-01']);
  });
});

describe('percent', () => {
  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 8, 13],
    [23, 40, 58],
    [1, 200, 1],
    [5, 5, 100],
  ])('%i of %i is %i %%', (done, total, expected) => {
    expect(percent(done, total)).toBe(expected);
  });
});

describe('computeStats', () => {
  const lists = [listRow({ id: 1, name: '工作' }), listRow({ id: 2, name: '生活' }), listRow({ id: 3, name: '空列表' })];

  it('gives zero figures and four-pixel days for no tasks', () => {
    const s = computeStats({ todos: [], lists, tags: [tag(1)], todoTags: [] }, now);
    expect(s).toMatchObject({ total: 0, doneCount: 0, activeCount: 0, rate: 0, overdue: 0, flagged: 0, todayDone: 0 });
    expect(s.maxTrend).toBe(1);
    expect(s.trend.map((d) => d.count)).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect(s.byList).toEqual([
      { name: '工作', total: 0, done: 0 },
      { name: '生活', total: 0, done: 0 },
      { name: '空列表', total: 0, done: 0 },
    ]);
    expect(s.prio.map((p) => [p.name, p.count])).toEqual([
      ['高', 0],
      ['中', 0],
      ['低', 0],
      ['无', 0],
    ]);
    expect(s.topTags).toEqual([]);
  });

  it('counts top-level tasks only, whatever their subtasks are', () => {
    const todos = [
      todoRow({ id: 1, flagged: 1, priority: 3, due_at: '2025-03-11' }),
      todoRow({ id: 2, completed: 1, completed_at: '2025-03-12 09:00:00.000', list_id: 2 }),
      todoRow({ id: 3, list_id: 9 }),
      // Subtasks: flagged, overdue, completed today; none of it counts.
      todoRow({ id: 4, parent_id: 1, flagged: 1, priority: 3, due_at: '2025-03-01' }),
      todoRow({ id: 5, parent_id: 1, completed: 1, completed_at: '2025-03-12 08:00:00.000' }),
    ];
    const s = computeStats({ todos, lists, tags: [], todoTags: [] }, now);
    expect(s).toMatchObject({ total: 3, doneCount: 1, activeCount: 2, rate: 33, overdue: 1, flagged: 1, todayDone: 1 });
    // A task of a list that no longer exists counts in the totals but in no list.
    expect(s.byList).toEqual([
      { name: '工作', total: 1, done: 0 },
      { name: '生活', total: 1, done: 1 },
      { name: '空列表', total: 0, done: 0 },
    ]);
    expect(s.prio.map((p) => p.count)).toEqual([1, 0, 0, 1]);
  });

  it.each([
    ['a date-only due of today', '2025-03-12', 0],
    ['a due earlier today', '2025-03-12 09:59:00', 1],
    ['a due this very second', '2025-03-12 10:00:00', 0],
    ['a date-only due of yesterday', '2025-03-11', 1],
    ['a due tomorrow', '2025-03-13 08:00:00', 0],
  ])('overdue: %s', (_, due, expected) => {
    const s = computeStats({ todos: [todoRow({ id: 1, due_at: due })], lists, tags: [], todoTags: [] }, now);
    expect(s.overdue).toBe(expected);
  });

  it('places completions on the seven days ending today, oldest first', () => {
    const done = (id: number, at: string | null) => todoRow({ id, completed: 1, completed_at: at });
    const todos = [
      done(1, '2025-03-06 23:59:59.999'), // six days ago: the first column
      done(2, '2025-03-05 12:00:00.000'), // seven days ago: no column
      done(3, '2025-03-12 07:00:00.000'),
      done(4, '2025-03-12 08:00:00.000'),
      done(5, null), // completed, on no day
      done(6, ''),
    ];
    const s = computeStats({ todos, lists, tags: [], todoTags: [] }, now);
    expect(s.trend.map((d) => [d.date, d.count, d.weekday])).toEqual([
      ['2025-03-06', 1, '周四'],
      ['2025-03-07', 0, '周五'],
      ['2025-03-08', 0, '周六'],
      ['2025-03-09', 0, '周日'],
      ['2025-03-10', 0, '周一'],
      ['2025-03-11', 0, '周二'],
      ['2025-03-12', 2, '周三'],
    ]);
    expect(s.maxTrend).toBe(2);
    expect(s.doneCount).toBe(6);
    expect(s.todayDone).toBe(2);
  });
});

describe('topTags', () => {
  const tags = [1, 2, 3, 4, 5, 6, 7, 8].map((id) => tag(id));

  it('counts open tasks only and keeps the order of the first link among equal counts', () => {
    const open = new Set([10, 11, 12]);
    const links = [link(10, 3), link(99, 1), link(11, 2), link(12, 3), link(10, 2), link(11, 5), link(10, 42)];
    // Tag 1 hangs on a completed task only; tag 42 no longer exists.
    expect(topTags(open, tags, links).map((u) => [u.tag.id, u.count])).toEqual([
      [3, 2],
      [2, 2],
      [5, 1],
    ]);
  });

  it('keeps the six most used; a seventh never shows', () => {
    const open = new Set([10, 11]);
    const links = [1, 2, 3, 4, 5, 6, 7].map((tagId) => link(10, tagId));
    links.push(link(11, 7));
    expect(topTags(open, tags, links).map((u) => u.tag.id)).toEqual([7, 1, 2, 3, 4, 5]);
  });

  it('is what the summary shows', () => {
    const todos = [todoRow({ id: 10 }), todoRow({ id: 11, completed: 1 }), todoRow({ id: 12, parent_id: 10 })];
    const links = [link(11, 1), link(12, 1), link(10, 2)];
    const s = computeStats({ todos, lists: [], tags, todoTags: links }, now);
    expect(s.topTags.map((u) => [u.tag.name, u.count])).toEqual([['tag2', 1]]);
  });
});
