// Per-task lookups over the store's arrays, built once per array.
//
// Every card needs its subtasks and its tag links. Filtering the whole array in each
// card costs O(cards × tasks): with 10,000 tasks a single store update then spends
// seconds in filters. The store replaces its arrays on every reload and never mutates
// them, so an index keyed by the array itself stays right for as long as that array
// is current, and the first card to ask builds it for all the others.
import type { TodoRow, TodoTagRow } from '../data/backend';

const subtaskIndexes = new WeakMap<readonly TodoRow[], Map<number, TodoRow[]>>();
const linkIndexes = new WeakMap<readonly TodoTagRow[], Map<number, TodoTagRow[]>>();
const none: never[] = [];

function groupBy<T>(rows: readonly T[], keyOf: (row: T) => number | null): Map<number, T[]> {
  const map = new Map<number, T[]>();
  for (const row of rows) {
    const key = keyOf(row);
    if (key === null) continue;
    const bucket = map.get(key);
    if (bucket) bucket.push(row);
    else map.set(key, [row]);
  }
  return map;
}

/** The rows of `rows` under `key`, from the index of that array (built on first use). */
function lookUp<T>(
  indexes: WeakMap<readonly T[], Map<number, T[]>>,
  rows: readonly T[],
  keyOf: (row: T) => number | null,
  key: number,
): T[] {
  let index = indexes.get(rows);
  if (!index) {
    index = groupBy(rows, keyOf);
    indexes.set(rows, index);
  }
  return index.get(key) ?? none;
}

/** The subtasks of `parentId` in the array's order (the same empty array when there are none). */
export function subtasksOf(todos: readonly TodoRow[], parentId: number): TodoRow[] {
  return lookUp(subtaskIndexes, todos, (t) => t.parent_id, parentId);
}

/** The tag links of `todoId` in the array's order. */
export function tagLinksOf(todoTags: readonly TodoTagRow[], todoId: number): TodoTagRow[] {
  return lookUp(linkIndexes, todoTags, (l) => l.todo_id, todoId);
}
