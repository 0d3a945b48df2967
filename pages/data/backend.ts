// Row records and the interface both database engines implement. Kept apart from
// db.ts, which picks an engine, so that the engines need not import their chooser.

import type { SqlRow, SqlValue } from '../shell/sql';

/** A value as it comes out of either engine, and a row of them keyed by column name. */
export type { SqlRow, SqlValue } from '../shell/sql';
/** A value a caller may bind; `undefined` is sent as NULL by both backends. */
export type SqlParam = SqlValue | undefined;

export interface ListRow {
  id: number;
  name: string;
  sort_order: number;
  is_default: number;
  created_at: string;
}

export interface TodoRow {
  id: number;
  list_id: number;
  parent_id: number | null;
  title: string;
  note: string;
  due_at: string | null;
  repeat_rule: string | null;
  flagged: number;
  priority: number;
  completed: number;
  completed_at: string | null;
  notified_at: string | null;
  sort_order: number;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
}

export interface TagRow {
  id: number;
  name: string;
  color: string;
  sort_order: number;
}

export interface TodoTagRow {
  todo_id: number;
  tag_id: number;
}

export interface ImageRow {
  id: number;
  todo_id: number;
  file_name: string;
  data: string | null;
  thumb: string | null;
  sort_order: number;
  created_at: string;
}

export interface DbBackend {
  /** Opens or creates the database and brings its schema up to date. */
  init(): Promise<void>;
  /** Runs one statement and yields its rows keyed by result column name. */
  select<T = SqlRow>(sql: string, values?: SqlParam[]): Promise<T[]>;
  /** Runs one statement for its effect; a failure is logged as "[db] run failed:" and passed on. */
  run(sql: string, values?: SqlParam[]): Promise<void>;
  /** Saves now where there is anything to save; not awaited by callers. */
  flush(): void;
}

/** Both engines bind NULL for a missing value; sql.js would reject `undefined`. */
export function normalizeValues(values: readonly SqlParam[] = []): SqlValue[] {
  return values.map((v) => (v === undefined ? null : v));
}

/** Writes the one console record every failed `run` leaves behind. */
export function logRunFailure(sql: string, values: readonly SqlValue[], error: unknown): void {
  console.error('[db] run failed:', sql, values, error);
}
