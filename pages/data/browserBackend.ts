// In-page SQLite (sql.js) whose whole image is kept in IndexedDB. The in-page
// database is the working copy; saves are gathered so a burst of writes costs one put.
import type { Database, SqlJsStatic } from 'sql.js';
import {
  logRunFailure,
  normalizeValues,
  RollbackFailedError,
  TransactionGate,
  transactionEndedMessage,
  type DbBackend,
  type SqlExecutor,
  type SqlParam,
  type SqlRow,
} from './backend';
import { idbImageKey, indexedDbKv, type KvStore } from './kvStore';
import { runMigrations, schemaSql } from './schema';

export const persistDelayMs = 150;

export type EngineLoader = () => Promise<SqlJsStatic>;

/** Loads sql.js with its WebAssembly from the page's own assets (no CDN). */
export const loadBundledEngine: EngineLoader = async () => {
  const [{ default: initSqlJs }, { default: wasmUrl }] = await Promise.all([
    import('sql.js'),
    import('sql.js/dist/sql-wasm.wasm?url'),
  ]);
  return initSqlJs({ locateFile: () => wasmUrl });
};

export interface BrowserBackendOptions {
  loadEngine?: EngineLoader;
  kv?: KvStore;
  /** Register the pagehide / visibilitychange saving hooks (default: when a window exists). */
  hooks?: boolean;
}

const writePattern = /^\s*(insert|update|delete|replace)\b/i;

export class BrowserSqlBackend implements DbBackend {
  db: Database | null = null;
  timer: ReturnType<typeof setTimeout> | null = null;
  /** The put started by the last save; tests and the import rollback wait on it. */
  lastSave: Promise<void> | null = null;
  private savingHeld = false;
  private engine: SqlJsStatic | null = null;
  private readonly gate = new TransactionGate();
  private inTransaction = false;
  private flushWanted = false;
  private readonly loadEngine: EngineLoader;
  private readonly kv: KvStore;
  private readonly hooks: boolean;

  constructor(options: BrowserBackendOptions = {}) {
    this.loadEngine = options.loadEngine ?? loadBundledEngine;
    this.kv = options.kv ?? indexedDbKv;
    this.hooks = options.hooks ?? typeof window !== 'undefined';
  }

  async init(): Promise<void> {
    const SQL = await this.loadEngine();
    this.engine = SQL;
    const db = await this.openStored();
    try {
      db.run('PRAGMA foreign_keys = ON;');
      db.run(schemaSql);
    } catch (err) {
      db.close();
      throw err;
    }
    this.db = db;
    try {
      await runMigrations(this);
    } catch (err) {
      // A half-migrated page must not save over the last good image.
      this.cancelTimer();
      this.db = null;
      db.close();
      throw err;
    }
    if (this.hooks) this.registerHooks();
  }

  async select<T = SqlRow>(sql: string, values: SqlParam[] = []): Promise<T[]> {
    if (this.gate.busy) await this.gate.idle();
    return this.selectNow<T>(sql, values);
  }

  async run(sql: string, values: SqlParam[] = []): Promise<void> {
    if (this.gate.busy) await this.gate.idle();
    this.runNow(sql, values);
  }

  transaction<T>(work: (tx: SqlExecutor) => Promise<T>): Promise<T> {
    return this.gate.exclusive(async () => {
      const db = this.open();
      db.run('BEGIN IMMEDIATE');
      this.inTransaction = true;
      let open = true;
      const guard = () => {
        if (!open) throw new Error(transactionEndedMessage);
      };
      const tx: SqlExecutor = {
        select: async <R = SqlRow>(sql: string, values: SqlParam[] = []) => {
          guard();
          return this.selectNow<R>(sql, values);
        },
        run: async (sql: string, values: SqlParam[] = []) => {
          guard();
          this.runNow(sql, values);
        },
      };
      try {
        const result = await work(tx);
        open = false;
        db.run('COMMIT');
        return result;
      } catch (err) {
        open = false;
        try {
          db.run('ROLLBACK');
        } catch (rollbackError) {
          // "no transaction is active": a failed COMMIT has undone it already.
          if (!/no transaction is active/i.test(String(rollbackError))) {
            // The working copy may hold half of the transaction: go back to the
            // last saved image rather than save or show a mix.
            await this.reopenFromStore().catch(() => this.holdSaves());
            throw new RollbackFailedError(err, rollbackError);
          }
        }
        throw err;
      } finally {
        this.inTransaction = false;
        if (this.flushWanted) {
          this.flushWanted = false;
          this.flush();
        }
      }
    });
  }

  private selectNow<T>(sql: string, values: SqlParam[]): T[] {
    const db = this.open();
    if (writePattern.test(sql)) this.schedulePersist();
    const stmt = db.prepare(sql);
    try {
      const params = normalizeValues(values);
      if (params.length > 0) stmt.bind(params);
      const rows: T[] = [];
      while (stmt.step()) rows.push(stmt.getAsObject() as T);
      return rows;
    } finally {
      stmt.free();
    }
  }

  private runNow(sql: string, values: SqlParam[]): void {
    const params = normalizeValues(values);
    try {
      const db = this.open();
      if (params.length > 0) db.run(sql, params);
      else db.run(sql);
    } catch (err) {
      logRunFailure(sql, params, err);
      throw err;
    }
    this.schedulePersist();
  }

  schedulePersist(): void {
    this.cancelTimer();
    this.timer = setTimeout(() => this.flush(), persistDelayMs);
  }

  flush(): void {
    this.cancelTimer();
    if (!this.db || this.savingHeld) return;
    // An image exported inside a transaction would carry its uncommitted rows.
    if (this.inTransaction) {
      this.flushWanted = true;
      return;
    }
    let image: Uint8Array;
    try {
      image = this.db.export();
      // Some sql.js versions reopen the database to export it, which drops the pragma.
      this.db.run('PRAGMA foreign_keys = ON;');
    } catch {
      // A failed save is not reported: the working copy goes on, the next write saves again.
      return;
    }
    this.lastSave = this.kv.put(idbImageKey, image).catch(() => undefined);
  }

  /**
   * Stops every further save of this page, pending one included. Used when the
   * working copy can no longer be trusted, so IndexedDB keeps the last good image.
   */
  holdSaves(): void {
    this.savingHeld = true;
    this.cancelTimer();
  }

  /**
   * Lets saves go on again once the working copy is whole again (a later import
   * that succeeded); the write that made it whole has already scheduled its save.
   */
  resumeSaves(): void {
    this.savingHeld = false;
  }

  /** The database as last saved, schema applied and foreign keys on. */
  private async openStored(): Promise<Database> {
    const SQL = this.engine;
    if (!SQL) throw new Error('数据库尚未打开');
    const image = toBytes(await this.kv.get(idbImageKey));
    return image ? new SQL.Database(image) : new SQL.Database();
  }

  /** Drops the working copy and opens the last saved image in its place. */
  private async reopenFromStore(): Promise<void> {
    this.cancelTimer();
    const fresh = await this.openStored();
    fresh.run('PRAGMA foreign_keys = ON;');
    const old = this.db;
    this.db = fresh;
    old?.close();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private open(): Database {
    if (!this.db) throw new Error('数据库尚未打开');
    return this.db;
  }

  private registerHooks(): void {
    window.addEventListener('pagehide', () => this.flush());
    if (typeof document !== 'undefined') {
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') this.flush();
      });
    }
  }
}

function toBytes(value: unknown): Uint8Array | null {
  if (value === undefined || value === null) return null;
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new Error('IndexedDB 中保存的数据库映像无法读取');
}
