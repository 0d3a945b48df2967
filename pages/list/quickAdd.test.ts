import { afterEach, describe, expect, it } from 'vitest';
import type { ListRow } from '../data/backend';
import { listRow } from '../data/testRows';
import type { ViewSelector } from '../store/types';
import { formatLocalDate } from '../data/time';
import { fullDateLabel } from '../ui/dateText';
import { loadQuickPrefs, quickAddTargetName, quickDueValue, quickPrefsKey, switchTimeOn } from './quickAdd';

function stubStorage(value: string | null | 'throws') {
  const store: Storage = {
    getItem: () => {
      if (value === 'throws') throw new Error('blocked');
      return value;
    },
    setItem: () => undefined,
    removeItem: () => undefined,
    clear: () => undefined,
    key: () => null,
    length: 0,
  };
  Object.defineProperty(globalThis, 'localStorage', { value: store, configurable: true });
}

afterEach(() => {
  Reflect.deleteProperty(globalThis, 'localStorage');
});

describe('stored quick-add switches', () => {
  it.each([
    [null, { hasDate: true, hasTime: false }],
    ['{"hasDate":false,"hasTime":true}', { hasDate: false, hasTime: true }],
    ['{"hasDate":true,"hasTime":"yes"}', { hasDate: true, hasTime: false }],
    ['{"hasDate":"no","hasTime":true}', { hasDate: true, hasTime: false }],
    ['{"hasTime":true}', { hasDate: true, hasTime: false }],
    ['not json', { hasDate: true, hasTime: false }],
    ['null', { hasDate: true, hasTime: false }],
    ['throws', { hasDate: true, hasTime: false }],
  ] as const)('%s reads as %o', (stored, expected) => {
    stubStorage(stored);
    expect(loadQuickPrefs()).toEqual(expected);
    expect(quickPrefsKey).toBe('brisklist-quick-prefs');
  });
});

describe('due value of the bar', () => {
  it.each([
    [true, false, '2026-03-10', '15:30', '2026-03-10'],
    [true, true, '2026-03-10', '15:30', '2026-03-10 15:30:00'],
    [true, true, '2026-03-10', '', '2026-03-10'],
    [false, true, '2026-03-10', '15:30', null],
    [true, true, '', '15:30', null],
  ])('date %s time %s with %s %s gives %s', (hasDate, hasTime, date, time, expected) => {
    expect(quickDueValue({ hasDate, hasTime, date, time })).toBe(expected);
  });
});

describe('switching the time on', () => {
  const base = { hasDate: true, hasTime: false };
  it.each([
    [
      'no date, no time, mid-day',
      { date: '', time: '' },
      '2026-03-10',
      { date: '2026-03-10', time: '11:00' },
      { date: '2026-03-10', time: '11:00' },
    ],
    [
      'today chosen at 23:20',
      { date: '2026-03-10', time: '' },
      '2026-03-10',
      { date: '2026-03-11', time: '00:00' },
      { date: '2026-03-11', time: '00:00' },
    ],
    [
      'another day chosen at 23:20',
      { date: '2026-03-15', time: '' },
      '2026-03-10',
      { date: '2026-03-11', time: '00:00' },
      { date: '2026-03-15', time: '00:00' },
    ],
    [
      'a time chosen earlier',
      { date: '2026-03-15', time: '08:45' },
      '2026-03-10',
      { date: '2026-03-10', time: '11:00' },
      { date: '2026-03-15', time: '08:45' },
    ],
    [
      'a time but no date',
      { date: '', time: '08:45' },
      '2026-03-10',
      { date: '2026-03-10', time: '11:00' },
      { date: '2026-03-10', time: '08:45' },
    ],
  ])('%s', (_name, fields, today, nextHour, expected) => {
    expect(switchTimeOn({ ...base, ...fields }, today, nextHour)).toEqual({ ...base, hasTime: true, ...expected });
  });
});

describe('placeholder target', () => {
  it.each<[string, ViewSelector, ListRow[], string]>([
    [
      'the viewed list',
      { type: 'list', id: 1 },
      [listRow({ id: 1, name: 'A' }), listRow({ id: 2, name: 'B', is_default: 1 })],
      'A',
    ],
    ['a viewed list that is gone', { type: 'list', id: 9 }, [listRow({ id: 1, name: 'A' })], ''],
    [
      'the marked default in a smart view',
      { type: 'smart', key: 'all' },
      [listRow({ id: 1, name: 'A' }), listRow({ id: 2, name: 'B', is_default: 1 })],
      'B',
    ],
    [
      'the lowest id without a mark',
      { type: 'smart', key: 'today' },
      [listRow({ id: 5, name: 'E' }), listRow({ id: 3, name: 'C' })],
      'C',
    ],
    ['no lists at all', { type: 'tags', ids: [1] }, [], '待办'],
  ])('%s', (_name, view, lists, expected) => {
    expect(quickAddTargetName(view, lists)).toBe(expected);
  });
});

describe('date texts', () => {
  it.each([
    ['2024-05-01', '2024年5月1日'],
    ['2024-12-09', '2024年12月9日'],
    ['2024-12', '2024-12'],
    ['2024-00-09', '2024-00-09'],
    ['abcd-01-02', 'abcd-01-02'],
    ['', ''],
  ])('fullDateLabel(%s) is %s', (text, expected) => {
    expect(fullDateLabel(text)).toBe(expected);
  });

  it('writes a date object as its local day, zero-padded', () => {
    expect(formatLocalDate(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });
});
