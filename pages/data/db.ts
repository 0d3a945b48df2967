// The pages' one database: row records, the backend interface and the shared
// backend of a page. Nothing outside pages/data/ talks to a backend directly.
import { inShell } from '../shell/core';
import { BrowserSqlBackend } from './browserBackend';
import { NativeSqlBackend } from './nativeBackend';

export { inShell };

/** A value as it comes out of either engine. */
export type SqlValue = number | string | null;
/** A value a caller may bind; `undefined` is sent as NULL by both backends. */
export type SqlParam = SqlValue | undefined;
export type SqlRow = Record<string, SqlValue>;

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

type BackendFactory = () => DbBackend;

const defaultFactory: BackendFactory = () => (inShell() ? new NativeSqlBackend() : new BrowserSqlBackend());

let factory: BackendFactory = defaultFactory;
let dbPromise: Promise<DbBackend> | null = null;

/**
 * The page's one backend. Concurrent callers share a single start; a failed start
 * leaves nothing behind, so the next call (the error screen's retry) starts afresh.
 */
export function getDb(): Promise<DbBackend> {
  if (!dbPromise) {
    const backend = factory();
    const started = backend.init().then(() => backend);
    dbPromise = started;
    started.catch(() => {
      if (dbPromise === started) dbPromise = null;
    });
  }
  return dbPromise;
}

declare global {
  interface Window {
    __brisklistDebug?: { getDb: typeof getDb };
  }
}

// Browser tests reach the page's database without going through the UI. The hook
// appears only when the address asks for it ("?debug-db") and offers nothing the
// page's own scripts could not already do.
if (typeof window !== 'undefined' && typeof location !== 'undefined' && new URLSearchParams(location.search).has('debug-db')) {
  window.__brisklistDebug = { getDb };
}

/** Makes `getDb` yield the given backend (or start afresh with null). Tests only. */
export function setDbForTests(backend: DbBackend | null): void {
  dbPromise = backend ? Promise.resolve(backend) : null;
}

/** Replaces how `getDb` creates its backend (null restores the default). Tests only. */
export function setBackendFactoryForTests(make: BackendFactory | null): void {
  factory = make ?? defaultFactory;
  dbPromise = null;
}
