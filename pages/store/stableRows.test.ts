import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as repo from '../data';
import type { TodoRow } from '../data/backend';
import { todoRow } from '../data/testRows';
import { keepUnchanged } from './stableRows';
import { installStorage, readyStore, seedFixture } from './testSupport';

const byId = (row: TodoRow) => row.id;
/** Fresh objects with the same values, as a re-read gives them. */
const reread = (rows: readonly TodoRow[]) => rows.map((row) => ({ ...row }));

describe('keepUnchanged', () => {
  const held = [todoRow({ id: 3 }), todoRow({ id: 2 }), todoRow({ id: 1 })];
  const cases: Array<{ name: string; fresh: () => TodoRow[]; changed: number[] }> = [
    { name: 'the same rows in the same order', fresh: () => reread(held), changed: [] },
    { name: 'one title changed', fresh: () => reread(held).map((r) => (r.id === 2 ? { ...r, title: 'new' } : r)), changed: [2] },
    {
      name: 'a value became null',
      fresh: () => reread(held).map((r) => (r.id === 1 ? { ...r, due_at: null, list_id: 2 } : r)),
      changed: [1],
    },
    { name: 'a new row on top', fresh: () => [todoRow({ id: 4 }), ...reread(held)], changed: [4] },
    { name: 'a row gone from the middle', fresh: () => reread(held).filter((r) => r.id !== 2), changed: [] },
    {
      name: 'the top row gone and a row added at the end',
      fresh: () => [...reread(held).slice(1), todoRow({ id: 0 })],
      changed: [0],
    },
    { name: 'the order reversed', fresh: () => reread(held).reverse(), changed: [] },
    {
      name: 'a row with a column less',
      fresh: () => reread(held).map(({ deleted_at, ...r }) => (r.id === 3 ? r : { ...r, deleted_at }) as TodoRow),
      changed: [3],
    },
  ];
  it.each(cases)('$name: unchanged rows are the held objects, changed ones the fresh', ({ fresh, changed }) => {
    const next = fresh();
    const kept = keepUnchanged(held, next, byId);
    expect(kept).toEqual(next);
    for (const row of kept) {
      const before = held.find((h) => h.id === row.id);
      if (changed.includes(row.id)) expect(row).not.toBe(before);
      else expect(row).toBe(before);
    }
  });

  it('gives the held array itself when every row is unchanged, a new one otherwise', () => {
    expect(keepUnchanged(held, reread(held), byId)).toBe(held);
    expect(keepUnchanged(held, reread(held).slice(1), byId)).not.toBe(held);
    expect(keepUnchanged(held, reread(held).reverse(), byId)).not.toBe(held);
    expect(keepUnchanged([], [], byId)).toEqual([]);
  });
});

describe('the store keeps unchanged rows across re-reads', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 7, 10, 0, 0));
    installStorage();
  });
  afterEach(() => {
    vi.useRealTimers();
    repo.setDbForTests(null);
  });

  it('an edit re-reads every task, and only the edited row and the array are new; a reload finding nothing new keeps every table', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const before = store.getState().todos;
    const links = store.getState().todoTags;

    await store.getState().updateTodo(f.other, { title: '开周会' });

    const after = store.getState().todos;
    expect(after).toEqual(await repo.getAllTodos());
    expect(after).not.toBe(before);
    for (const row of after) {
      if (row.id === f.other) expect(row).not.toBe(before.find((t) => t.id === row.id));
      else expect(row).toBe(before.find((t) => t.id === row.id));
    }
    const { lists, tags } = store.getState();
    await store.getState().refreshAll();
    expect(store.getState().todos).toBe(after);
    expect(store.getState().todoTags).toBe(links);
    expect(store.getState().lists).toBe(lists);
    expect(store.getState().tags).toBe(tags);
  });
});
