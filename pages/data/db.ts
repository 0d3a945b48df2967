// The page's one database backend, chosen by where the page runs. Nothing outside
// pages/data/ talks to a backend directly.
import { inShell } from '../shell/core';
import { BrowserSqlBackend } from './browserBackend';
import { NativeSqlBackend } from './nativeBackend';
import type { DbBackend } from './backend';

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
