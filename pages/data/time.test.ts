import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { todoRow } from './testRows';
import {
  addMonthsClamped,
  dayGroupLabel,
  dayOffsetText,
  dueLabel,
  formatLocalDateTime,
  isOverdue,
  nextDueAt,
  nextFullHour,
  nowTextMs,
  parseLocalDateTime,
  parseRepeatRule,
  repeatKind,
  repeatLabel,
  selectDueReminders,
  stepRepeat,
} from './time';

// Node re-reads TZ when it is assigned, so one process can check both sides of UTC:
// a zone ahead of it and one behind it (with daylight saving) catch any text
// that is read or written as UTC by mistake.
const zones = [
  { zone: 'Asia/Shanghai', januaryOffset: -480 },
  { zone: 'America/Los_Angeles', januaryOffset: 480 },
];

/** Freezes the clock at a local wall time in the zone under test. */
function at(y: number, mo: number, d: number, h = 12, mi = 0, s = 0, ms = 0): void {
  vi.setSystemTime(new Date(y, mo - 1, d, h, mi, s, ms));
}

describe.each(zones)('local time in $zone', ({ zone, januaryOffset }) => {
  const savedTz = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = zone;
    vi.useFakeTimers({ toFake: ['Date'] });
  });
  afterAll(() => {
    vi.useRealTimers();
    if (savedTz === undefined) delete process.env.TZ;
    else process.env.TZ = savedTz;
  });
  afterEach(() => vi.setSystemTime(new Date()));

  it('runs in the intended zone', () => {
    expect(new Date(2025, 0, 1).getTimezoneOffset()).toBe(januaryOffset);
  });

  it('reads date texts as local days, not UTC', () => {
    const d = parseLocalDateTime('2025-03-07');
    expect(d && [d.getFullYear(), d.getMonth(), d.getDate(), d.getHours()]).toEqual([2025, 2, 7, 0]);
    expect(formatLocalDateTime(parseLocalDateTime('2025-03-07 09:05:00') as Date)).toBe('2025-03-07 09:05:00');
    for (const bad of ['', 'tomorrow', '2025-02-30', '2025-13-01', '2025-3-7', '2025-03-07 25:00:00']) {
      expect(parseLocalDateTime(bad), bad).toBeNull();
    }
  });

  it('keeps the milliseconds with their own second', () => {
    at(2025, 6, 1, 12, 0, 0, 999);
    expect(nowTextMs()).toBe('2025-06-01 12:00:00.999');
    at(2025, 6, 1, 12, 0, 1, 7);
    expect(nowTextMs()).toBe('2025-06-01 12:00:01.007');
  });

  it.each([
    { now: [2025, 12, 31], n: 1, want: '2026-01-01' },
    { now: [2025, 3, 1], n: -1, want: '2025-02-28' },
    { now: [2024, 3, 1], n: -1, want: '2024-02-29' },
    { now: [2025, 1, 1], n: 0, want: '2025-01-01' },
  ])('dayOffsetText($n) on $now', ({ now, n, want }) => {
    at(now[0], now[1], now[2], 0, 30);
    expect(dayOffsetText(n)).toBe(want);
  });

  it('nextFullHour rolls over midnight and takes the next hour on the hour', () => {
    at(2025, 12, 31, 23, 40);
    expect(nextFullHour()).toEqual({ date: '2026-01-01', time: '00:00' });
    at(2025, 6, 1, 10, 0, 0);
    expect(nextFullHour()).toEqual({ date: '2025-06-01', time: '11:00' });
  });

  it.each([
    { due: '2025-03-07 09:05:00', want: '今天 09:05' },
    { due: '2025-03-07', want: '今天' },
    { due: '2025-03-08 18:30:00', want: '明天 18:30' },
    { due: '2025-03-06', want: '昨天' },
    { due: '2024-03-09', want: '3月9日' },
    { due: '2025-12-25 08:00:00', want: '12月25日 08:00' },
  ])('dueLabel($due)', ({ due, want }) => {
    at(2025, 3, 7, 0, 10);
    expect(dueLabel(due)).toBe(want);
  });

  it('isOverdue compares the due end strictly with now', () => {
    at(2025, 3, 7, 9, 5, 0);
    expect(isOverdue('2025-03-07 09:05:00', 0)).toBe(false);
    expect(isOverdue('2025-03-07', 0)).toBe(false);
    expect(isOverdue(null, 0)).toBe(false);
    at(2025, 3, 7, 9, 5, 1);
    expect(isOverdue('2025-03-07 09:05:00', 0)).toBe(true);
    expect(isOverdue('2025-03-07 09:05:00', 1)).toBe(false);
    at(2025, 3, 7, 23, 59, 59);
    expect(isOverdue('2025-03-07', 0)).toBe(false);
    at(2025, 3, 8, 0, 0, 0);
    expect(isOverdue('2025-03-07', 0)).toBe(true);
  });

  it.each([
    { rule: 'custom:0:d', parsed: { type: 'custom', n: 1, unit: 'd' }, kind: 'custom', label: '每 1 天' },
    { rule: 'custom:x:w', parsed: { type: 'custom', n: 1, unit: 'w' }, kind: 'custom', label: '每 1 周' },
    { rule: 'custom:2', parsed: { type: 'custom', n: 2, unit: 'd' }, kind: 'custom', label: '每 2 天' },
    { rule: 'custom:3:m', parsed: { type: 'custom', n: 3, unit: 'm' }, kind: 'custom', label: '每 3 月' },
    { rule: 'custom:2:y', parsed: { type: 'custom', n: 2, unit: 'y' }, kind: 'custom', label: '每 2 年' },
    { rule: 'weekly', parsed: { type: 'weekly', n: 1, unit: 'd' }, kind: 'weekly', label: '每周' },
    { rule: 'hourly', parsed: { type: 'hourly', n: 1, unit: 'd' }, kind: 'hourly', label: '永不' },
  ])('rule $rule parses, names and labels', ({ rule, parsed, kind, label }) => {
    expect(parseRepeatRule(rule)).toEqual(parsed);
    expect(repeatKind(rule)).toBe(kind);
    expect(repeatLabel(rule)).toBe(label);
  });

  it('no rule is "none" and "永不"', () => {
    expect(repeatKind(null)).toBe('none');
    expect(repeatKind('')).toBe('none');
    expect(repeatLabel(null)).toBe('永不');
  });

  it.each([
    { from: '2025-01-31 10:00:00', k: 1, want: '2025-02-28 10:00:00' },
    { from: '2024-01-31 10:00:00', k: 1, want: '2024-02-29 10:00:00' },
    { from: '2024-02-29 08:00:00', k: 12, want: '2025-02-28 08:00:00' },
    { from: '2025-11-30 23:59:59', k: 3, want: '2026-02-28 23:59:59' },
    { from: '2025-03-31 00:00:00', k: -1, want: '2025-02-28 00:00:00' },
  ])('addMonthsClamped($from, $k)', ({ from, k, want }) => {
    expect(formatLocalDateTime(addMonthsClamped(parseLocalDateTime(from) as Date, k))).toBe(want);
  });

  it.each([
    { rule: 'daily', want: '2025-03-08 09:00:00' },
    { rule: 'weekly', want: '2025-03-14 09:00:00' },
    { rule: 'monthly', want: '2025-04-07 09:00:00' },
    { rule: 'yearly', want: '2026-03-07 09:00:00' },
    { rule: 'custom:3:d', want: '2025-03-10 09:00:00' },
    { rule: 'custom:2:w', want: '2025-03-21 09:00:00' },
    { rule: 'custom:2:m', want: '2025-05-07 09:00:00' },
    { rule: 'custom:2:y', want: '2027-03-07 09:00:00' },
    { rule: 'custom:1:q', want: '2026-03-07 09:00:00' },
    { rule: 'fortnightly', want: '2025-03-07 09:00:00' },
  ])('stepRepeat by $rule', ({ rule, want }) => {
    expect(formatLocalDateTime(stepRepeat(parseLocalDateTime('2025-03-07 09:00:00') as Date, rule))).toBe(want);
  });

  it('keeps the wall time across a daylight-saving change', () => {
    // 2025-03-09 is the spring-forward day in Los Angeles.
    expect(formatLocalDateTime(stepRepeat(parseLocalDateTime('2025-03-08 09:30:00') as Date, 'daily'))).toBe(
      '2025-03-09 09:30:00',
    );
  });

  it.each([
    {
      name: 'month-end clamp drifts and stays',
      now: [2025, 4, 15],
      due: '2025-01-31',
      rule: 'monthly',
      want: '2025-04-28 23:59:59',
    },
    {
      name: 'future due moves one step',
      now: [2025, 1, 1],
      due: '2025-06-01 08:00:00',
      rule: 'weekly',
      want: '2025-06-08 08:00:00',
    },
    { name: 'date-only due becomes 23:59:59', now: [2025, 3, 7], due: '2025-03-07', rule: 'daily', want: '2025-03-08 23:59:59' },
    {
      name: 'overdue catches up past now',
      now: [2025, 3, 7],
      due: '2025-03-01 09:00:00',
      rule: 'custom:2:d',
      want: '2025-03-09 09:00:00',
    },
    {
      name: 'a step landing exactly on now goes one further',
      now: [2025, 3, 7, 9, 0, 0],
      due: '2025-03-06 09:00:00',
      rule: 'daily',
      want: '2025-03-08 09:00:00',
    },
    { name: 'more than 10,000 steps', now: [2025, 3, 7], due: '1990-01-01', rule: 'daily', want: null },
    { name: 'unknown rule type, due still ahead', now: [2025, 3, 7], due: '2025-04-01 09:00:00', rule: 'hourly', want: null },
    { name: 'rule none', now: [2025, 3, 7], due: '2025-03-01', rule: 'none', want: null },
    { name: 'no rule', now: [2025, 3, 7], due: '2025-03-01', rule: null, want: null },
    { name: 'due not a date', now: [2025, 3, 7], due: 'soon', rule: 'daily', want: null },
    { name: 'count going backwards', now: [2025, 3, 7], due: '2025-03-01', rule: 'custom:-1:d', want: null },
  ])('nextDueAt: $name', ({ now, due, rule, want }) => {
    const [y, mo, d, h = 12, mi = 0, s = 0] = now;
    at(y, mo, d, h, mi, s);
    expect(nextDueAt(due, rule)).toBe(want);
  });

  it.each([
    { date: '2025-03-09', want: '今天 · 3月9日' },
    { date: '2025-03-10', want: '明天 · 3月10日' },
    { date: '2025-03-08', want: '昨天 · 3月8日' },
    { date: '2025-03-11', want: '3月11日 周二' },
    { date: '2025-03-02', want: '3月2日 周日' },
  ])('dayGroupLabel($date) on a daylight-saving day', ({ date, want }) => {
    at(2025, 3, 9, 18);
    expect(dayGroupLabel(date)).toBe(want);
  });

  it('selectDueReminders keeps due, open, un-notified tasks in order with their parent titles', () => {
    const now = '2025-03-07 09:05:00';
    const rows = [
      todoRow({ id: 1, title: '父任务', due_at: '2025-03-08' }),
      todoRow({ id: 2, parent_id: 1, due_at: '2025-03-07 09:05:00' }),
      todoRow({ id: 3, due_at: '2025-03-07 09:05:01' }),
      todoRow({ id: 4, due_at: '2025-03-06', completed: 1 }),
      todoRow({ id: 5, due_at: '2025-03-06', notified_at: '2025-03-06 23:59:59' }),
      todoRow({ id: 6, due_at: '2025-03-06', notified_at: '' }),
      todoRow({ id: 7, parent_id: 99, due_at: '2025-03-01 08:00:00' }),
      todoRow({ id: 8, due_at: '2025-03-07' }),
      todoRow({ id: 9 }),
    ];
    expect(selectDueReminders(rows, now).map((r) => [r.todo.id, r.parentTitle])).toEqual([
      [2, '父任务'],
      [6, null],
      [7, null],
    ]);
  });
});
