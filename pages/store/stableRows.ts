// Rows that a re-read found unchanged keep the objects the store already holds.
//
// Design note. After every write the store reads `todos` and `todoTags` again, and
// the quick panel does the same on the change event: with 10,000 tasks each write
// hands the store 10,000 fresh row objects of which one or two differ. The cards
// are memoised on their row's identity, the per-array indexes (rowIndex.ts)
// and the view model on the array's, so fresh objects for the same values made
// every mounted card render again and every index be rebuilt. Here each new row
// that equals the held row of the same key (same columns, same values) is replaced
// by the held object, and an array equal to the held one in every row is replaced
// by the held array itself, so nothing downstream sees a change that is not one.
// The comparison is cheap next to the read (about 1 ms for 10,000 tasks in the
// program): rows mostly keep their order, so the held row at the expected place is
// tried first, a row added or removed moves that place by one, and a map by key
// is built only when the order itself changed. A reload (`refreshAll`, which each page runs on the change
// event, its own included) reads the lists and the tags as well; they keep their
// arrays alike, so a reload that found nothing new renders nothing.
import type { ListRow, TagRow, TodoRow, TodoTagRow } from '../data/backend';
import type { TaskState } from './types';

/** Rows in a row not found near their place before the held rows are mapped by key. */
const missesBeforeMap = 8;

function sameRow<T extends object>(held: T, fresh: T): boolean {
  let columns = 0;
  for (const column in fresh) {
    if (held[column] !== fresh[column]) return false;
    columns++;
  }
  for (const column in held) {
    if (!Object.prototype.hasOwnProperty.call(held, column)) continue;
    columns--;
  }
  return columns === 0;
}

/**
 * `fresh` with every row equal to the held row of its key replaced by the held
 * row; `held` itself when the two are equal row for row.
 */
export function keepUnchanged<T extends object>(
  held: readonly T[],
  fresh: readonly T[],
  keyOf: (row: T) => number | string,
): readonly T[] {
  if (held === fresh || held.length === 0) return fresh;
  let places: Map<number | string, number> | null = null;
  const placeOf = (key: number | string): number => {
    if (!places) {
      places = new Map();
      for (let h = 0; h < held.length; h++) places.set(keyOf(held[h]), h);
    }
    return places.get(key) ?? -1;
  };
  // Where the held row of the next fresh row is expected: a row added or removed
  // moves the rest by one, and the rows after it are found at the moved place.
  let shift = 0;
  let allHeld = held.length === fresh.length;
  // Rows not found near their place, looked up at the end: a new row (a task just
  // added) has no held row at all, and when every held row was found for another
  // fresh row there is nothing to look up, so adding a task builds no map.
  const missed: number[] = [];
  let misses = 0;
  let found = 0;
  const out = new Array<T>(fresh.length);
  const take = (i: number, at: number) => {
    const row = fresh[i];
    const candidate = held[at];
    if (candidate === row || sameRow(candidate, row)) out[i] = candidate;
    else {
      out[i] = row;
      allHeld = false;
    }
  };
  for (let i = 0; i < fresh.length; i++) {
    const key = keyOf(fresh[i]);
    let at = i + shift;
    if (at >= held.length || keyOf(held[at]) !== key) {
      allHeld = false;
      if (at + 1 < held.length && keyOf(held[at + 1]) === key) at += 1;
      else if (at >= 1 && at - 1 < held.length && keyOf(held[at - 1]) === key) at -= 1;
      else if (!places && ++misses <= missesBeforeMap) {
        out[i] = fresh[i];
        missed.push(i);
        continue;
      } else {
        // A run of misses: the order itself changed.
        at = placeOf(key);
      }
      if (at < 0) {
        out[i] = fresh[i];
        continue;
      }
      shift = at - i;
    }
    misses = 0;
    found++;
    take(i, at);
  }
  if (missed.length > 0 && found < held.length) {
    for (const i of missed) {
      const at = placeOf(keyOf(fresh[i]));
      if (at >= 0) take(i, at);
    }
  }
  return allHeld ? held : out;
}

const byId = (row: { id: number }) => row.id;
const linkKey = (row: TodoTagRow) => `${row.todo_id}:${row.tag_id}`;

/** A store update with its table rows keeping the held rows that did not change. */
export function withStableRows(state: TaskState, partial: Partial<TaskState>): Partial<TaskState> {
  const { todos, todoTags, lists, tags } = partial;
  if (todos === undefined && todoTags === undefined && lists === undefined && tags === undefined) return partial;
  const stable = { ...partial };
  if (todos !== undefined) stable.todos = keepUnchanged(state.todos, todos, byId) as TodoRow[];
  if (todoTags !== undefined) stable.todoTags = keepUnchanged(state.todoTags, todoTags, linkKey) as TodoTagRow[];
  if (lists !== undefined) stable.lists = keepUnchanged(state.lists, lists, byId) as ListRow[];
  if (tags !== undefined) stable.tags = keepUnchanged(state.tags, tags, byId) as TagRow[];
  return stable;
}
