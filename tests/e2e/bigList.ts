// A database of many open tasks in one list, for the large-list tests and the
// browser benchmark: one statement, so seeding 10,000 rows takes a moment only.
import { listSql } from './listFixture';

export const bigListName = '我的待办';

/** Task i is titled "任务 i" and shows i-th from the bottom: the highest id comes first. */
export function bigListStatements(count: number): string[] {
  return [
    listSql(1, bigListName, 1),
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
     INSERT INTO todos (id, list_id, title, note, priority, sort_order, created_at, updated_at)
     SELECT i, 1, '任务 ' || i, '', i % 4, i, '2026-01-01 08:00:00', '2026-01-01 08:00:00' FROM n`,
  ];
}

/** The title of the task shown at 1-based place `place` of a list of `count`. */
export function bigListTitleAt(count: number, place: number): string {
  return `任务 ${count + 1 - place}`;
}
