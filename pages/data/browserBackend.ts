// In-page SQLite (sql.js) whose whole image is kept in IndexedDB. The in-page
// database is the working copy; saves of the image are gathered so a burst of
// writes costs one put of it.
//
// Durability does not wait for that save: every write that succeeds (every
// committed transaction) is also put at once as a small write-ahead record
// (kvStore.ts), and the write's promise settles only after that put. A page
// that goes away before its gathered save, which an IndexedDB write started on
// "pagehide" often does not survive, leaves its records behind; the next start
// replays them onto the image and saves the result. Replay evaluates the
// column defaults' datetime('now', 'localtime') at the time the record was
// made, so replayed rows keep their real creation times.
import type { Database, SqlJsStatic } from 'sql.js';
import {
  logRunFailure,
  normalizeValues,
  runTransaction,
  TransactionGate,
  type DbBackend,
  type SqlExecutor,
  type SqlParam,
  type SqlRow,
  type SqlValue,
} from './backend';
import { idbImageKey, indexedDbKv, walKeyPrefix, type KeyRange, type KvStore, type WalRecord } from './kvStore';
import { formatLocalDateTime } from './time';
import { runMigrations, schemaSql } from './schema';

export const persistDelayMs = 150;

export type EngineLoader = () => Promise<SqlJsStatic>;

/**
 * Loads sql.js with its WebAssembly from the page's own assets (no CDN). The
 * binary is fetched here and handed over, rather than left to sql.js: sql.js
 * keeps the promise of its first start, failure included, so a failed download
 * would fail every retry of the page's start until a reload.
 */
export const loadBundledEngine: EngineLoader = async () => {
  const [{ default: initSqlJs }, { default: wasmUrl }] = await Promise.all([
    import('sql.js'),
    import('sql.js/dist/sql-wasm.wasm?url'),
  ]);
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`数据库引擎加载失败（HTTP ${response.status}）`);
  const wasmBinary = await response.arrayBuffer();
  return initSqlJs({ wasmBinary });
};

export interface BrowserBackendOptions {
  loadEngine?: EngineLoader;
  kv?: KvStore;
  /** Register the pagehide / visibilitychange saving hooks (default: when a window exists). */
  hooks?: boolean;
}

const writePattern = /^\s*(insert|update|delete|replace)\b/i;

type Statement = WalRecord['statements'][number];

/** A name for this page's records, unlike any other page's of the same origin. */
function newSession(): string {
  return `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
}

export class BrowserSqlBackend implements DbBackend {
  db: Database | null = null;
  timer: ReturnType<typeof setTimeout> | null = null;
  /** The put started by the last save; tests wait on it. */
  lastSave: Promise<void> | null = null;
  private savingHeld = false;
  private engine: SqlJsStatic | null = null;
  private readonly gate = new TransactionGate();
  /** The statements of the open transaction, logged as one record when it commits; null outside one. */
  private txLog: Statement[] | null = null;
  private flushWanted = false;
  private readonly session = newSession();
  private seq = 0;
  /** Record puts and image saves, in the order they were started (see `enqueue`). */
  private storeQueue: Promise<unknown> = Promise.resolve();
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
    const { db, replayed } = await this.openStored();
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
    // Fold what was replayed into the image at once, so it is replayed only once.
    if (replayed.length > 0) this.save(replayed.map((key): KeyRange => [key, key]));
    if (this.hooks) this.registerHooks();
  }

  async select<T = SqlRow>(sql: string, values: SqlParam[] = []): Promise<T[]> {
    if (this.gate.busy) await this.gate.idle();
    const rows = this.selectNow<T>(sql, values);
    if (writePattern.test(sql)) await this.logRecord([[sql, normalizeValues(values)]]);
    return rows;
  }

  async run(sql: string, values: SqlParam[] = []): Promise<void> {
    if (this.gate.busy) await this.gate.idle();
    this.runNow(sql, values);
    await this.logRecord([[sql, normalizeValues(values)]]);
  }

  transaction<T>(work: (tx: SqlExecutor) => Promise<T>): Promise<T> {
    return this.gate.exclusive(async () => {
      const db = this.open();
      db.run('BEGIN IMMEDIATE');
      const statements: Statement[] = [];
      this.txLog = statements;
      let result: T;
      try {
        result = await runTransaction(work, {
          select: async <R>(sql: string, values: SqlValue[]) => {
            const rows = this.selectNow<R>(sql, values);
            if (writePattern.test(sql)) statements.push([sql, values]);
            return rows;
          },
          run: async (sql, values) => {
            this.execNow(sql, values);
            statements.push([sql, values]);
          },
          commit: async () => {
            db.run('COMMIT');
          },
          rollback: async () => {
            this.txLog = null;
            db.run('ROLLBACK');
          },
          // "no transaction is active": a failed COMMIT has undone it already.
          endedAlready: (rollbackError) => /no transaction is active/i.test(String(rollbackError)),
          // The working copy may hold half of the transaction: go back to what
          // was saved and logged rather than save or show a mix.
          afterFailedRollback: () => this.reopenFromStore().catch(() => this.holdSaves()),
        });
      } finally {
        this.txLog = null;
        if (this.flushWanted) {
          this.flushWanted = false;
          this.flush();
        }
      }
      if (statements.length > 0) await this.logRecord(statements);
      return result;
    });
  }

  private selectNow<T>(sql: string, values: SqlParam[]): T[] {
    const db = this.open();
    if (writePattern.test(sql)) this.schedulePersist();
    // One exec hands back the columns once and the values as arrays; a row object per
    // step (getAsObject) asks the engine for the column names again on every row,
    // which made reading 10,000 tasks several times slower.
    const params = normalizeValues(values);
    const [result] = params.length > 0 ? db.exec(sql, params) : db.exec(sql);
    if (!result) return [];
    const { columns, values: table } = result;
    const rows: T[] = new Array<T>(table.length);
    for (let r = 0; r < table.length; r++) {
      const cells = table[r];
      const row: Record<string, unknown> = {};
      for (let c = 0; c < columns.length; c++) row[columns[c]] = cells[c];
      rows[r] = row as T;
    }
    return rows;
  }

  private runNow(sql: string, values: SqlParam[]): void {
    const params = normalizeValues(values);
    try {
      this.execNow(sql, params);
    } catch (err) {
      logRunFailure(sql, params, err);
      throw err;
    }
  }

  /** Runs one statement on the working copy and schedules the save; failures are the caller's to log. */
  private execNow(sql: string, params: SqlValue[]): void {
    const db = this.open();
    if (params.length > 0) db.run(sql, params);
    else db.run(sql);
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
    if (this.txLog) {
      this.flushWanted = true;
      return;
    }
    this.save([[`${this.logKeyBase()}`, this.logKey(this.seq)]]);
  }

  /**
   * Stops every further save of this page, pending one included. Used when the
   * working copy can no longer be trusted, so IndexedDB keeps the last good image.
   */
  holdSaves(): void {
    this.savingHeld = true;
    this.cancelTimer();
  }

  /** Exports the image and saves it, dropping the given records with it. */
  private save(drop: KeyRange[]): void {
    if (!this.db) return;
    let image: Uint8Array;
    try {
      image = this.db.export();
      // Some sql.js versions reopen the database to export it, which drops the pragma.
      this.db.run('PRAGMA foreign_keys = ON;');
    } catch {
      // A failed save is not reported: the working copy goes on, the next write saves again.
      return;
    }
    const kv = this.kv;
    const put = kv.putImage ? () => kv.putImage!(image, drop) : () => kv.put(idbImageKey, image);
    // A failed save is not reported; the records stay for the next one.
    this.lastSave = this.enqueue(put).catch(() => undefined);
  }

  /**
   * Puts one write-ahead record and settles when it is stored. A record that
   * cannot be stored is not reported: the image is saved at once instead, which
   * holds the write as well.
   */
  private async logRecord(statements: Statement[]): Promise<void> {
    const kv = this.kv;
    if (!kv.appendLog || this.savingHeld) return;
    this.seq += 1;
    const record: WalRecord = { t: Date.now(), statements };
    const key = this.logKey(this.seq);
    try {
      await this.enqueue(() => kv.appendLog!(key, record));
    } catch {
      this.flush();
    }
  }

  /**
   * Runs store operations one after another in the order they were asked for:
   * an image save must come after the records it holds, or its dropping of them
   * could miss one still on its way and replay it twice.
   */
  private enqueue(op: () => Promise<void>): Promise<void> {
    const done = this.storeQueue.then(op);
    this.storeQueue = done.catch(() => undefined);
    return done;
  }

  private logKeyBase(): string {
    return `${walKeyPrefix}${this.session}.`;
  }

  private logKey(seq: number): string {
    return `${this.logKeyBase()}${String(seq).padStart(12, '0')}`;
  }

  /**
   * The database as saved: the image with every write-ahead record replayed on
   * it, pages in the order they started writing, each page's records in order.
   * Yields the keys of the replayed records.
   */
  private async openStored(): Promise<{ db: Database; replayed: string[] }> {
    const SQL = this.engine;
    if (!SQL) throw new Error('数据库尚未打开');
    const image = toBytes(await this.kv.get(idbImageKey));
    const db = image ? new SQL.Database(image) : new SQL.Database();
    const log = (await this.kv.readLog?.()) ?? [];
    if (log.length === 0) return { db, replayed: [] };
    try {
      // The records were made on a database with the schema in place.
      db.run(schemaSql);
      replay(db, log);
      // The replay's clock stays behind with the connection: continue on a fresh one.
      const fresh = new SQL.Database(db.export());
      return { db: fresh, replayed: log.map(([key]) => key) };
    } finally {
      db.close();
    }
  }

  /** Drops the working copy and opens the saved image (with the records) in its place. */
  private async reopenFromStore(): Promise<void> {
    this.cancelTimer();
    await this.storeQueue;
    const { db: fresh } = await this.openStored();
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

/** Applies the records in order; each record is one transaction, as it was made. */
function replay(db: Database, log: [string, WalRecord][]): void {
  const sessionOf = (key: string) => key.slice(walKeyPrefix.length, key.lastIndexOf('.'));
  const firstSeen = new Map<string, number>();
  for (const [key, record] of log) {
    const session = sessionOf(key);
    if (!firstSeen.has(session)) firstSeen.set(session, record.t);
  }
  const ordered = [...log].sort(([a], [b]) => {
    const bySession = firstSeen.get(sessionOf(a))! - firstSeen.get(sessionOf(b))!;
    return bySession || (a < b ? -1 : a > b ? 1 : 0);
  });
  let now = 0;
  // The column defaults ask datetime('now', 'localtime'); answer with the record's own time.
  db.create_function('datetime', (value: unknown, modifier: unknown) =>
    value === 'now' && modifier === 'localtime' ? formatLocalDateTime(new Date(now)) : null,
  );
  db.run('PRAGMA foreign_keys = ON;');
  for (const [, record] of ordered) {
    now = record.t;
    db.run('BEGIN');
    try {
      for (const [sql, values] of record.statements) {
        if (values.length > 0) db.run(sql, values);
        else db.run(sql);
      }
      db.run('COMMIT');
    } catch {
      // A record that no longer applies (its rows were changed by another page
      // meanwhile) is skipped whole rather than applied in part.
      db.run('ROLLBACK');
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
