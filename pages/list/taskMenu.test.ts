import { describe, expect, it, vi } from 'vitest';
import type { ListRow, TodoRow } from '../data/backend';
import { todoRow } from '../data/testRows';
import { completionLabel } from './cardFacts';
import { buildTaskMenu, dueWithDate } from './taskMenu';
import { currentTimeParts, centredOffset } from '../ui/TimePicker';

const todo = (over: Partial<TodoRow>): TodoRow =>
  todoRow({
    id: 7,
    title: '任务',
    created_at: '2026-01-01 08:00:00',
    updated_at: '2026-01-01 08:00:00',
    ...over,
  });
const lists: ListRow[] = [1, 2, 3].map((id) => ({ id, name: `L${id}`, sort_order: id, is_default: 0, created_at: '' }));

function actions() {
  return {
    toggleTodo: vi.fn(),
    updateTodo: vi.fn(),
    select: vi.fn(),
    moveTodoToList: vi.fn(),
    deleteTodo: vi.fn(),
    copyText: vi.fn(),
    todayText: () => '2026-03-10',
    tomorrowText: () => '2026-03-11',
  };
}
const shownIds = (t: TodoRow) =>
  buildTaskMenu(t, lists, actions())
    .filter((i) => !i.hidden)
    .map((i) => i.id);

describe('task menu', () => {
  it('hides move entries for a subtask and keeps the separator on the next shown group', () => {
    const items = buildTaskMenu(todo({ parent_id: 3 }), lists, actions()).filter((i) => !i.hidden);
    expect(items.map((i) => i.id)).not.toContain('move-to-list-2');
    expect(items.find((i) => i.id === 'add-subtask')?.separatorBefore).toBe(true);
  });

  it('offers every other list, with a separator before the first only', () => {
    const items = buildTaskMenu(todo({ list_id: 2 }), lists, actions()).filter((i) => i.id.startsWith('move-to-list-'));
    expect(items.map((i) => [i.label, Boolean(i.separatorBefore)])).toEqual([
      ['移动到「L1」', true],
      ['移动到「L3」', false],
    ]);
  });

  it.each([
    [
      'an open task with a timed due',
      todo({ due_at: '2026-03-01 14:30:00' }),
      ['due-today', 'due-tomorrow', 'due-clear', 'add-subtask'],
    ],
    ['an open task without due', todo({}), ['due-today', 'due-tomorrow', 'add-subtask']],
    ['a completed task', todo({ completed: 1, due_at: '2026-03-01' }), []],
  ])('date entries and add-subtask of %s', (_name, t, expected) => {
    expect(shownIds(t).filter((id) => id.startsWith('due-') || id === 'add-subtask')).toEqual(expected);
  });

  it('sends the due change with the time kept, and the flag flip', () => {
    const act = actions();
    const items = buildTaskMenu(todo({ due_at: '2026-03-01 14:30:00', flagged: 1 }), lists, act);
    items.find((i) => i.id === 'due-tomorrow')?.onSelect?.();
    items.find((i) => i.id === 'flag')?.onSelect?.();
    expect(act.updateTodo.mock.calls).toEqual([
      [7, { due_at: '2026-03-11 14:30:00' }],
      [7, { flagged: 0 }],
    ]);
  });

  it.each([
    ['2026-03-01 14:30:00', '2026-03-11 14:30:00'],
    ['2026-03-01', '2026-03-11'],
    [null, '2026-03-11'],
  ])('dueWithDate(%s) gives %s', (old, expected) => {
    expect(dueWithDate(old, '2026-03-11')).toBe(expected);
  });
});

describe('card facts', () => {
  it.each([
    [{ completed_at: '2024-05-01 14:05:09.123', updated_at: 'x' }, true, '完成于 14:05'],
    [{ completed_at: '2024-05-01 14:05:09.123', updated_at: 'x' }, false, '完成于 2024-05-01 14:05'],
    [{ completed_at: null, updated_at: '2024-05-02 09:00:00' }, false, '完成于 2024-05-02 09:00'],
    [{ completed_at: null, updated_at: '2024-05' }, false, null],
  ])('completion label of %o (time only %s)', (row, timeOnly, expected) => {
    expect(completionLabel(row, { timeOnly })).toBe(expected);
  });
});

describe('time picker', () => {
  it.each([
    ['14:25', undefined, { hour: 14, minute: 25 }],
    [null, '15:00', { hour: 15, minute: 0 }],
    [null, undefined, { hour: 9, minute: 0 }],
    ['xx:yy', undefined, { hour: 9, minute: 0 }],
  ])('reads %s (default %s)', (value, def, expected) => {
    expect(currentTimeParts(value, def)).toEqual(expected);
  });

  it('centres the current row in a 160 px column', () => {
    expect(centredOffset(0, 160)).toBe(0);
    expect(centredOffset(15, 160)).toBe(15 * 32 - 80 + 16);
  });
});
