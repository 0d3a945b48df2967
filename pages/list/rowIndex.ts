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

/** The subtasks of `parentId` in the array's order (the same empty array when there are none). */
export function subtasksOf(todos: readonly TodoRow[], parentId: number): TodoRow[] {
  let index = subtaskIndexes.get(todos);
  if (!index) {
    index = groupBy(todos, (t) => t.parent_id);
    subtaskIndexes.set(todos, index);
  }
  return index.get(parentId) ?? none;
}

/** The tag links of `todoId` in the array's order. */
export function tagLinksOf(todoTags: readonly TodoTagRow[], todoId: number): TodoTagRow[] {
  let index = linkIndexes.get(todoTags);
  if (!index) {
    index = groupBy(todoTags, (l) => l.todo_id);
    linkIndexes.set(todoTags, index);
  }
  return index.get(todoId) ?? none;
}
