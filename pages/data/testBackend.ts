// Fresh in-memory databases for unit tests in node: sql.js with the schema
// applied, foreign keys on and saves going to a map instead of IndexedDB.
import initSqlJs, { type Database, type SqlJsStatic } from 'sql.js';
import { ShellError } from '../shell/core';
import { installFakeBridge, type FakeBridge } from '../shell/fakeBridge';
import type { PackedPart } from '../shell/packedRows';
import { BrowserSqlBackend } from './browserBackend';
import { setDbForTests } from './db';
import { type DbBackend, type SqlValue } from './backend';
import { memoryKv, type KvStore } from './kvStore';
import { NativeSqlBackend } from './nativeBackend';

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

export interface FakeSqlFacility {
  bridge: FakeBridge;
  /** The database file the facility serves, shared by every backend that loads it. */
  engineDb: Database;
}

/**
 * Plays the shell's SQL facility on the fake bridge with a sql.js database, with
 * foreign keys enforced by the facility as the real one does.
 */
export async function installFakeSqlFacility(): Promise<FakeSqlFacility> {
  const SQL = await loadNodeEngine();
  const engineDb = new SQL.Database();
  engineDb.run('PRAGMA foreign_keys = ON');
  const bridge = installFakeBridge();
  bridge.on('plugin:sql|load', (args) => args.db);
  // One connection here, so a transaction is the engine's own; its id is checked
  // the way the facility checks it.
  let openTx: number | null = null;
  let lastTx = 0;
  const checkTx = (args: Record<string, unknown>) => {
    if (args.tx !== undefined && args.tx !== openTx) {
      throw new ShellError(`transaction ${String(args.tx)} is not open`, 'Ended');
    }
  };
  bridge.on('plugin:sql|begin', () => {
    engineDb.run('BEGIN IMMEDIATE');
    openTx = ++lastTx;
    return openTx;
  });
  for (const [cmd, statement] of [
    ['plugin:sql|commit', 'COMMIT'],
    ['plugin:sql|rollback', 'ROLLBACK'],
  ] as const) {
    bridge.on(cmd, (args) => {
      if (args.tx !== openTx) throw new ShellError(`transaction ${String(args.tx)} is not open`, 'Ended');
      openTx = null;
      try {
        engineDb.run(statement);
      } catch (err) {
        if (statement === 'COMMIT') engineDb.run('ROLLBACK');
        throw err;
      }
      return null;
    });
  }
  bridge.on('plugin:sql|execute', (args) => {
    checkTx(args);
    // Like the facility, a text of several statements runs them all (sql.js does
    // so only when it is given no values).
    const values = args.values as SqlValue[];
    if (values.length > 0) engineDb.run(String(args.query), values);
    else engineDb.run(String(args.query));
    return [engineDb.getRowsModified(), 0];
  });
  // Packed selects answer in parts of two rows, as the facility cuts large results,
  // so every repository test on this backend also reads results that come in parts.
  const partRows = 2;
  const parts = new Map<number, PackedPart[]>();
  let lastSelect = 0;
  const nextPart = (id: number): PackedPart => {
    const left = parts.get(id);
    const part = left?.shift();
    if (!left || !part) throw new ShellError(`select ${id} is not open`, 'Ended');
    if (left.length > 0) return { ...part, more: id };
    parts.delete(id);
    return part;
  };
  bridge.on('plugin:sql|select', (args) => {
    if (typeof args.more === 'number') return nextPart(args.more);
    checkTx(args);
    const stmt = engineDb.prepare(String(args.query));
    try {
      const values = args.values as SqlValue[];
      if (values.length > 0) stmt.bind(values);
      if (args.packed === true) {
        // The facility's packed form: one block [n, names…, values…] per part.
        const cut: PackedPart[] = [];
        for (let i = 0; stmt.step(); i++) {
          if (i % partRows === 0) cut.push({ rows: [[stmt.getColumnNames().length, ...stmt.getColumnNames()]] });
          (cut[cut.length - 1].rows[0] as unknown[]).push(...stmt.get());
        }
        if (cut.length === 0) return { rows: [] };
        parts.set(++lastSelect, cut);
        return nextPart(lastSelect);
      }
      const rows: unknown[] = [];
      while (stmt.step()) rows.push(stmt.getAsObject());
      return rows;
    } finally {
      stmt.free();
    }
  });
  return { bridge, engineDb };
}

/** Which backend a repository test runs on: in-page sql.js, or the shell path over the fake bridge. */
export type TestBackendKind = 'browser' | 'shell';
export const testBackendKinds: TestBackendKind[] = ['browser', 'shell'];

/** A fresh backend that `getDb` yields from now on. */
export async function installTestDb(kind?: 'browser'): Promise<BrowserSqlBackend>;
export async function installTestDb(kind: TestBackendKind): Promise<DbBackend>;
export async function installTestDb(kind: TestBackendKind = 'browser'): Promise<DbBackend> {
  let backend: DbBackend;
  if (kind === 'shell') {
    await installFakeSqlFacility();
    backend = new NativeSqlBackend();
    await backend.init();
  } else {
    backend = await createTestBackend();
  }
  setDbForTests(backend);
  return backend;
}

/** `installTestDb` with lists 1 "a" and 2 "b" already there, the usual ground for task tests. */
export async function installTwoListTestDb(kind: TestBackendKind): Promise<DbBackend> {
  const backend = await installTestDb(kind);
  await backend.run("INSERT INTO lists (id, name) VALUES (1, 'a'), (2, 'b')");
  return backend;
}
