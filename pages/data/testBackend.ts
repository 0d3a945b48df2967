// Fresh in-memory databases for unit tests in node: sql.js with the schema
// applied, foreign keys on and saves going to a map instead of IndexedDB.
import initSqlJs, { type SqlJsStatic } from 'sql.js';
import { BrowserSqlBackend } from './browserBackend';
import { setDbForTests } from './db';
import { memoryKv, type KvStore } from './kvStore';

let engine: Promise<SqlJsStatic> | null = null;

/** sql.js in node finds its WebAssembly beside its script; one engine serves every test. */
export function loadNodeEngine(): Promise<SqlJsStatic> {
  engine ??= initSqlJs();
  return engine;
}

/** A started backend over an empty (or the given) store; not installed as the page's database. */
export async function createTestBackend(kv: KvStore = memoryKv()): Promise<BrowserSqlBackend> {
  const backend = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv, hooks: false });
  await backend.init();
  return backend;
}

/** A fresh backend that `getDb` yields from now on. */
export async function installTestDb(): Promise<BrowserSqlBackend> {
  const backend = await createTestBackend();
  setDbForTests(backend);
  return backend;
}
