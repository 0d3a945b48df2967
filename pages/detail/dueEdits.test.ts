import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { dueAfterDatePick, dueAfterDateSwitch, dueAfterTimePick, dueAfterTimeSwitch, duePatch, dueTimeValue } from './dueEdits';

beforeAll(() => vi.useFakeTimers({ toFake: ['Date'] }));
afterAll(() => vi.useRealTimers());
afterEach(() => vi.setSystemTime(new Date()));

/** The clock at a local wall time on 2026-03-10. */
const at = (h: number, mi: number) => vi.setSystemTime(new Date(2026, 2, 10, h, mi));

describe('the time switch', () => {
  // [clock, due before, due after switching the time on]
  it.each([
    ['14:20', '2026-03-10', '2026-03-10 15:00:00'],
    ['23:30', '2026-03-10', '2026-03-11 00:00:00'],
    ['14:20', '2026-03-20', '2026-03-20 15:00:00'],
    // Another day keeps its day even when the next full hour is tomorrow.
    ['23:30', '2026-03-20', '2026-03-20 00:00:00'],
    ['23:30', '2026-03-09', '2026-03-09 00:00:00'],
  ])('on at %s turns %s into %s', (clock, due, expected) => {
    const [h, mi] = clock.split(':').map(Number);
    at(h, mi);
    expect(dueAfterTimeSwitch(due, true)).toBe(expected);
  });

  it.each([
    ['no due', null, true, undefined],
    ['a due that has a time', '2026-03-10 08:00:00', true, undefined],
    ['off on a due with a time', '2026-03-10 08:00:00', false, '2026-03-10'],
    ['off on a date alone', '2026-03-10', false, undefined],
    ['off without due', null, false, undefined],
  ])('leaves alone or cuts back: %s', (_, due, on, expected) => {
    at(14, 20);
    expect(dueAfterTimeSwitch(due, on)).toBe(expected);
  });
});

describe('the date switch and the pickers', () => {
  it.each([
    ['on without due gives today', null, true, '2026-03-10'],
    ['on with a due changes nothing', '2026-04-01 09:00:00', true, undefined],
    ['off clears', '2026-04-01', false, null],
  ])('%s', (_, due, on, expected) => {
    at(23, 30);
    expect(dueAfterDateSwitch(due, on)).toBe(expected);
  });

  it('a picked date keeps the time of the due, or stays a date alone', () => {
    expect(dueAfterDatePick('2026-03-10 18:45:00', '2026-05-01')).toBe('2026-05-01 18:45:00');
    expect(dueAfterDatePick('2026-03-10', '2026-05-01')).toBe('2026-05-01');
    expect(dueAfterDatePick(null, '2026-05-01')).toBe('2026-05-01');
  });

  it('a picked time lands on the due date, or today without one', () => {
    at(14, 20);
    expect(dueAfterTimePick('2026-04-02', '07:05')).toBe('2026-04-02 07:05:00');
    expect(dueAfterTimePick('2026-04-02 22:00:00', '07:05')).toBe('2026-04-02 07:05:00');
    expect(dueAfterTimePick(null, '07:05')).toBe('2026-03-10 07:05:00');
    expect(dueTimeValue('2026-04-02 22:10:00')).toBe('22:10');
    expect(dueTimeValue('2026-04-02')).toBeNull();
  });

  it('clearing the due clears the repeat rule in the same write', () => {
    expect(duePatch(null)).toEqual({ due_at: null, repeat_rule: null });
    expect(duePatch('2026-04-02')).toEqual({ due_at: '2026-04-02' });
  });
});
