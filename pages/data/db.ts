// The page's one database backend, chosen by where the page runs. Nothing outside
// pages/data/ talks to a backend directly.
import { inShell } from '../shell/core';
import { BrowserSqlBackend } from './browserBackend';
import { NativeSqlBackend } from './nativeBackend';
import type { DbBackend, SqlExecutor } from './backend';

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

/**
 * Runs `work` as one transaction of the page's backend: every statement it sends
 * through `tx` commits together or not at all. Every repository function that
 * writes more than one statement goes through here.
 */
export async function inTransaction<T>(work: (tx: SqlExecutor) => Promise<T>): Promise<T> {
  const db = await getDb();
  return db.transaction(work);
}

declare global {
  interface Window {
    __brisklistDebug?: { getDb: typeof getDb };
  }
}

// Browser tests reach the page's database without going through the UI. Only the
// browser-test build (vite mode "e2e") carries the hook, and then only when the
// address asks for it ("?debug-db"); a release build compiles the branch away.
if (
  import.meta.env.MODE === 'e2e' &&
  typeof window !== 'undefined' &&
  typeof location !== 'undefined' &&
  new URLSearchParams(location.search).has('debug-db')
) {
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
