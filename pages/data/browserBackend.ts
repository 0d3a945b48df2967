// In-page SQLite (sql.js) for a plain browser, kept in IndexedDB (kvStore.ts) as
// an image of the database and a numbered log of the writes made since.
//
// Every tab of the origin holds a working copy, and together they make one history:
//  - A write (one statement or one transaction) runs under a lock the tabs share
//    (Web Locks). Under it the page first brings its copy to the log's end, applying
//    the records other tabs appended, then runs the write in a transaction of its
//    copy, commits it and appends it as the next record. The write's promise settles
//    once the record is stored.
//  - Applying a record repeats the write exactly: each record is made on a copy that
//    holds every record before it, so its inserts get the same ids again, and the
//    column defaults' clock (datetime('now','localtime')) reads the record's own time
//    when it is made and whenever it is applied.
//  - The image is saved 150 ms after a burst of writes and when the page is hidden:
//    under the lock the copy catches up and is exported; the put itself (a whole
//    image, slow for a large database) runs after the lock is let go, conditional
//    on the log still ending where the export was made. It holds every record and
//    drops them; a write landing first makes it stale, and that write's own save
//    follows. Only a copy with unsaved writes puts its image under the lock.
//  - A plain read waits only for changes of this page's copy asked for before it (a
//    write, or a catch-up: a copy that is behind catches up first, see below), never
//    for a save, nor for the lock while the copy is current.
//  - Without Web Locks (a page that is not a secure context) the append is still
//    conditional on the log's end, so of two racing tabs one write is refused and
//    undone in its copy instead of forking the history.
//  - A tab that appended says so on a BroadcastChannel; the others catch up before
//    their next read.
//  - A restore replaces every row, so an id a tab shows from before it may name
//    another row after it. Its record is marked, and the log's head keeps the
//    number of the last such record. A tab that catches up past one (told on the
//    channel, it does so at once) tells its page (`onDataReplaced`), which reads
//    its data again, and refuses every write until the page says it has: a click
//    on a task shown from before the restore cannot change another task.
//  - Leaving the page asks first while a change of the copy is under way: a write
//    is stored in IndexedDB before it completes, and a reload a moment after Enter
//    would cut the store's transaction off (an IndexedDB write started as the page
//    goes often does not finish).
//
// A record that cannot be stored (a full quota, a broken store) leaves its write in
// the copy as unsaved. The failure is reported (`onSaveProblem`), the unsaved
// records are stored before the next write, with the next image save or on a timer,
// and leaving the page meanwhile asks first. When another tab wrote in between, they
// are applied after its writes; one that would come out differently there (an insert
// that gets another id) is dropped with the ones after it, and that is reported too.
import type { Database, SqlJsStatic } from 'sql.js';
import {
  normalizeValues,
  runTransaction,
  TransactionGate,
  type DbBackend,
  type SqlExecutor,
  type SqlParam,
  type SqlRow,
  type SqlValue,
  type TransactionOptions,
} from './backend';
import { indexedDbKv, StaleLogError, type KvStore, type StoredLog, type WalRecord } from './kvStore';
import { formatLocalDateTime } from './time';
import { runMigrations, schemaSql } from './schema';

export const persistDelayMs = 150;
/** How soon unsaved writes are tried again when no write or save tries first. */
export const saveRetryMs = 5000;
const lockName = 'brisklist.db';
const channelName = 'brisklist.db';

/** The message of a write refused because another tab wrote at the same moment (only without Web Locks). */
export const concurrentWriteMessage = '另一个标签页刚刚修改了数据，这次修改未保存，请重试';
/** The message of a write refused because another tab restored a backup since this page last read its data. */
export const replacedElsewhereMessage = '另一个标签页刚从备份恢复了数据，这次修改未执行，请在本页重新载入数据后重试';
/** The message of writes refused after a failed rollback that the stored data could not put right. */
export const untrustedCopyMessage = '本页的数据库副本可能只含一次失败修改的一部分，且无法重新读取已保存的数据，请刷新页面';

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

/** Runs `body` while no other tab of the origin runs one. */
export type CrossTabLock = <T>(body: () => Promise<T>) => Promise<T>;

function webLock(): CrossTabLock | null {
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks) return null;
  return async (body) => locks.request(lockName, body);
}

/** What the page is told about writes its storage did not take. */
export type SaveProblem =
  /** A write could not be stored; it stays in this page and is tried again. */
  | { kind: 'unsaved'; error: unknown }
  /** Every write kept unsaved is stored now. */
  | { kind: 'saved' }
  /** Unsaved writes that another tab's writes made impossible to keep; the data shown are stale. */
  | { kind: 'dropped'; count: number };

const saveListeners = new Set<(problem: SaveProblem) => void>();

/** Listens to the save problems of the page's browser database; yields the removal. */
export function onSaveProblem(listener: (problem: SaveProblem) => void): () => void {
  saveListeners.add(listener);
  return () => saveListeners.delete(listener);
}

/**
 * Told that another tab replaced every row: the page reads its data again and then
 * calls `reloaded`, which lets its writes through once more and yields how many were
 * refused meanwhile. Told again while writes are refused, should that reload fail.
 */
export type DataReplacedListener = (reloaded: () => number) => void;

const replacedListeners = new Set<DataReplacedListener>();

/** Listens to restores made by other tabs of the page's browser database; yields the removal. */
export function onDataReplaced(listener: DataReplacedListener): () => void {
  replacedListeners.add(listener);
  return () => replacedListeners.delete(listener);
}

export interface BrowserBackendOptions {
  loadEngine?: EngineLoader;
  kv?: KvStore;
  /** Register the pagehide / visibilitychange / beforeunload hooks (default: when a window exists). */
  hooks?: boolean;
  /** The lock the tabs share (default: Web Locks where the page has them); null: none. */
  lock?: CrossTabLock | null;
  /** Tell the other tabs about new records on a BroadcastChannel (default: when a window exists). */
  channel?: boolean;
}

const writePattern = /^\s*(insert|update|delete|replace)\b/i;
const insertPattern = /^\s*(insert|replace)\b/i;

/** What each statement of a write inserted (the row id), or null: applied again, it must give the same. */
type Effects = (number | null)[];

interface UnsavedWrite {
  record: WalRecord;
  effects: Effects;
}

export class BrowserSqlBackend implements DbBackend {
  db: Database | null = null;
  timer: ReturnType<typeof setTimeout> | null = null;
  /** The image save started last; tests wait on it. */
  lastSave: Promise<void> | null = null;
  /** The last record of the log that the working copy holds. */
  private applied = 0;
  /** Writes on the copy after `applied` whose records are not stored yet, in order. */
  private unsaved: UnsavedWrite[] = [];
  private lastFailure: unknown = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  /** Another tab said it appended a record this copy lacks. */
  private behind = false;
  /** Restores by other tabs this copy has caught up with; the page has read its data after `reloadedAt` of them. */
  private replacements = 0;
  private reloadedAt = 0;
  /** Writes refused since the last restore of another tab, until the page has read its data again. */
  private refusedSinceReplaced = 0;
  /** How many writes were refused before the page's last reload after a restore. */
  private refusedAtReload = 0;
  /** Changes of the copy asked for and not yet done (see `change`): plain reads wait for them. */
  private changing = 0;
  /** A rollback failed: the copy may hold part of a write, and is rebuilt before anything else. */
  private untrusted = false;
  /** The time the column defaults read while a write is made or applied; null: the real clock. */
  private clock: number | null = null;
  private engine: SqlJsStatic | null = null;
  private channel: BroadcastChannel | null = null;
  private readonly gate = new TransactionGate();
  private readonly loadEngine: EngineLoader;
  private readonly kv: KvStore;
  private readonly hooks: boolean;
  private readonly lock: CrossTabLock | null;
  private readonly useChannel: boolean;

  constructor(options: BrowserBackendOptions = {}) {
    this.loadEngine = options.loadEngine ?? loadBundledEngine;
    this.kv = options.kv ?? indexedDbKv;
    this.hooks = options.hooks ?? typeof window !== 'undefined';
    this.lock = options.lock === undefined ? webLock() : options.lock;
    this.useChannel = options.channel ?? typeof window !== 'undefined';
  }

  async init(): Promise<void> {
    this.engine = await this.loadEngine();
    await this.change(async () => {
      const stored = await this.kv.read(-1);
      const db = this.openStored(stored);
      this.db = db;
      this.applied = stored.head.seq;
      try {
        // Under the lock already: the migration's writes go straight to the copy and the log.
        await runMigrations({
          select: async <T>(sql: string, values: SqlParam[] = []) =>
            writePattern.test(sql) ? this.writeNow((tx) => tx.select<T>(sql, values)) : this.selectNow<T>(sql, values),
          run: (sql, values) => this.writeNow((tx) => tx.run(sql, values)),
        });
      } catch (err) {
        // A half-migrated page must not save over the last good image.
        this.cancelTimer();
        this.db = null;
        db.close();
        throw err;
      }
      // Fold an older build's records into the image at once, so they are applied only once.
      if (stored.legacy.length > 0) await (await this.saveNow())?.();
    });
    if (this.hooks) this.registerHooks();
    if (this.useChannel) this.openChannel();
  }

  async select<T = SqlRow>(sql: string, values: SqlParam[] = []): Promise<T[]> {
    if (writePattern.test(sql)) return this.write((tx) => tx.select<T>(sql, values));
    if (this.behind) {
      // Reads asked for while it catches up wait for it too, and see what it brought.
      return this.change(async () => {
        await this.catchUp();
        return this.selectNow<T>(sql, values);
      });
    }
    if (this.changing > 0) return this.gate.exclusive(async () => this.selectNow<T>(sql, values));
    return this.selectNow<T>(sql, values);
  }

  async run(sql: string, values: SqlParam[] = []): Promise<void> {
    await this.write((tx) => tx.run(sql, values));
  }

  transaction<T>(work: (tx: SqlExecutor) => Promise<T>, options?: TransactionOptions): Promise<T> {
    return this.write(work, options?.replacesData === true);
  }

  schedulePersist(): void {
    this.cancelTimer();
    this.timer = setTimeout(() => this.flush(), persistDelayMs);
  }

  flush(): void {
    this.cancelTimer();
    if (!this.db) return;
    this.lastSave = this.exclusive(() => this.saveNow())
      .then((put) => put?.())
      .catch(() => undefined);
  }

  /** Runs `body` after the page's other writes and while no other tab writes. */
  private exclusive<T>(body: () => Promise<T>): Promise<T> {
    const lock = this.lock;
    return this.gate.exclusive(() => (lock ? lock(body) : body()));
  }

  /** `exclusive` for a body that changes the copy (a write, the start, a catch-up): plain reads asked for meanwhile wait for it. */
  private change<T>(body: () => Promise<T>): Promise<T> {
    this.changing += 1;
    return this.exclusive(body).finally(() => {
      this.changing -= 1;
    });
  }

  private write<T>(work: (tx: SqlExecutor) => Promise<T>, replaces = false): Promise<T> {
    return this.change(async () => {
      await this.catchUp();
      if (this.untrusted) throw new Error(untrustedCopyMessage);
      if (this.reloadedAt < this.replacements) {
        this.refusedSinceReplaced += 1;
        this.tellReplaced();
        throw new Error(replacedElsewhereMessage);
      }
      return this.writeNow(work, replaces);
    });
  }

  /** Makes one write on the copy as a transaction and stores its record; the lock is held. */
  private async writeNow<T>(work: (tx: SqlExecutor) => Promise<T>, replaces = false): Promise<T> {
    const db = this.open();
    const record: WalRecord = replaces ? { t: Date.now(), statements: [], replaces } : { t: Date.now(), statements: [] };
    const effects: Effects = [];
    const note = (sql: string, values: SqlValue[]) => {
      record.statements.push([sql, values]);
      effects.push(insertedId(db, sql));
    };
    db.run('BEGIN IMMEDIATE');
    this.clock = record.t;
    let result: T;
    try {
      result = await runTransaction(work, {
        select: async <R>(sql: string, values: SqlValue[]) => {
          const rows = this.selectNow<R>(sql, values);
          if (writePattern.test(sql)) note(sql, values);
          return rows;
        },
        run: async (sql, values) => {
          this.execNow(sql, values);
          note(sql, values);
        },
        commit: async () => {
          db.run('COMMIT');
        },
        rollback: async () => {
          db.run('ROLLBACK');
        },
        // "no transaction is active": a failed COMMIT has undone it already.
        endedAlready: (rollbackError) => /no transaction is active/i.test(String(rollbackError)),
        // The copy may hold half of the write: go back to what is stored rather
        // than save or show a mix.
        afterFailedRollback: async () => {
          this.untrusted = true;
          await this.rebuildFromStore().catch(() => undefined);
        },
      });
    } finally {
      this.clock = null;
    }
    if (record.statements.length > 0) await this.keep(record, effects);
    return result;
  }

  /** Stores a committed write's record as the log's next one, or keeps it as unsaved. */
  private async keep(record: WalRecord, effects: Effects): Promise<void> {
    if (this.unsaved.length === 0) {
      try {
        await this.kv.append(this.applied + 1, record);
        this.applied += 1;
        this.announce(record.replaces === true);
        return;
      } catch (error) {
        if (error instanceof StaleLogError) {
          // Another tab wrote after this copy caught up (possible only without Web
          // Locks): the write was made on an old copy and must not be stored.
          await this.rebuildFromStore().catch(() => (this.untrusted = true));
          throw new Error(concurrentWriteMessage, { cause: error });
        }
        this.lastFailure = error;
      }
    }
    this.unsaved.push({ record, effects });
    this.report({ kind: 'unsaved', error: this.lastFailure });
    this.scheduleRetry();
  }

  /**
   * Brings the copy to the log's end and stores the unsaved writes, as far as the
   * store lets it; the lock is held. A store that cannot be read leaves the copy
   * as it is: a write made on it then fails its conditional append, or stays unsaved.
   */
  private async catchUp(): Promise<void> {
    this.behind = false;
    try {
      let stored = await this.kv.read(this.applied);
      this.noteReplacements(stored);
      const moved = stored.head.seq !== this.applied;
      const contiguous =
        stored.image === undefined &&
        stored.records.every(([seq], i) => seq === this.applied + 1 + i) &&
        this.applied + stored.records.length === stored.head.seq;
      if (this.untrusted || (moved && (this.unsaved.length > 0 || !contiguous))) {
        if (stored.image === undefined) stored = await this.kv.read(-1);
        this.rebuild(stored);
      } else if (moved) {
        const db = this.open();
        for (const [, record] of stored.records) this.applyRecord(db, record);
        this.applied = stored.head.seq;
      }
    } catch {
      return;
    }
    if (this.unsaved.length > 0) await this.storeUnsaved();
  }

  private async storeUnsaved(): Promise<void> {
    let stored = 0;
    let replaces = false;
    try {
      while (this.unsaved.length > 0) {
        const { record } = this.unsaved[0];
        await this.kv.append(this.applied + 1, record);
        this.unsaved.shift();
        this.applied += 1;
        stored += 1;
        replaces ||= record.replaces === true;
      }
    } catch (error) {
      // Without Web Locks another tab may have appended first: the next catch-up
      // rebuilds. That is no refusal of the store's, so the last one stays the reason shown.
      if (error instanceof StaleLogError) this.behind = true;
      else this.lastFailure = error;
      return;
    } finally {
      if (stored > 0) this.announce(replaces);
    }
    this.cancelRetry();
    this.report({ kind: 'saved' });
  }

  /**
   * Catches up and exports the image; the lock is held. Without unsaved writes the
   * log holds everything the image does, so the put is handed back to run once the
   * lock is let go (a failed or stale put then loses nothing). With unsaved writes
   * the image is their only way into the store: it is put here, under the lock.
   */
  private async saveNow(): Promise<(() => Promise<void>) | null> {
    await this.catchUp();
    if (!this.db || this.untrusted) return null;
    let image: Uint8Array;
    try {
      image = this.db.export();
      // Some sql.js versions reopen the database to export it, which drops the pragma.
      this.db.run('PRAGMA foreign_keys = ON;');
    } catch {
      return null;
    }
    const base = this.applied;
    if (this.unsaved.length === 0) {
      return () =>
        this.kv.putImage(image, base, base).then(
          () => this.announce(),
          () => undefined,
        );
    }
    // Unsaved writes ride along in the image, which then holds more than the log:
    // it takes a number of its own, so the other tabs start again from it.
    const seq = base + 1;
    const replaces = this.unsaved.some(({ record }) => record.replaces === true);
    try {
      await this.kv.putImage(image, base, seq, replaces);
    } catch (error) {
      if (!(error instanceof StaleLogError)) this.lastFailure = error;
      return null;
    }
    this.applied = seq;
    this.announce(replaces);
    this.unsaved = [];
    this.cancelRetry();
    this.report({ kind: 'saved' });
    return null;
  }

  private async rebuildFromStore(): Promise<void> {
    const stored = await this.kv.read(-1);
    this.noteReplacements(stored);
    this.rebuild(stored);
  }

  /** Before the copy takes what the store holds: a restore of another tab among it is told to the page. */
  private noteReplacements(stored: StoredLog): void {
    if (stored.head.replacedSeq <= this.applied) return;
    this.replacements += 1;
    this.tellReplaced();
  }

  /** Tells the page to read its data again, after the running action had its turn. */
  private tellReplaced(): void {
    const generation = this.replacements;
    // Every listener of the page, and every notice of one restore, gets the same count.
    const reloaded = () => {
      if (this.reloadedAt < generation) {
        this.reloadedAt = generation;
        this.refusedAtReload = this.refusedSinceReplaced;
        if (generation === this.replacements) this.refusedSinceReplaced = 0;
      }
      return this.reloadedAt === generation ? this.refusedAtReload : 0;
    };
    setTimeout(() => {
      for (const listener of replacedListeners) listener(reloaded);
    }, 0);
  }

  /**
   * Replaces the copy with the stored image and log, and applies the unsaved writes
   * after them; those that would not come out as they did are dropped.
   */
  private rebuild(stored: StoredLog): void {
    const fresh = this.openStored(stored);
    let kept = 0;
    while (kept < this.unsaved.length && this.applyRecord(fresh, this.unsaved[kept].record, this.unsaved[kept].effects)) {
      kept += 1;
    }
    const dropped = this.unsaved.length - kept;
    this.unsaved = this.unsaved.slice(0, kept);
    const old = this.db;
    this.db = fresh;
    old?.close();
    this.applied = stored.head.seq;
    this.untrusted = false;
    if (dropped > 0) {
      this.report({ kind: 'dropped', count: dropped });
      if (kept === 0) this.cancelRetry();
    }
  }

  /** The stored image with every record after it applied, as a new database. */
  private openStored(stored: StoredLog): Database {
    const SQL = this.engine;
    if (!SQL) throw new Error('数据库尚未打开');
    const image = toBytes(stored.image);
    const db = image ? new SQL.Database(image) : new SQL.Database();
    try {
      db.create_function('datetime', (value: unknown, modifier: unknown) => {
        if (value === 'now' && modifier === 'localtime') return formatLocalDateTime(new Date(this.clock ?? Date.now()));
        throw new Error(`datetime(${String(value)}, ${String(modifier)}) is not supported by the browser backend`);
      });
      db.run('PRAGMA foreign_keys = ON;');
      // The records were made on a database with the schema in place.
      db.run(schemaSql);
      for (const [, record] of orderLegacy(stored.legacy)) this.applyRecord(db, record);
      for (const [, record] of stored.records) this.applyRecord(db, record);
    } catch (err) {
      db.close();
      throw err;
    }
    return db;
  }

  /**
   * Applies one record as the transaction it was, at its own time. A record that
   * fails, or whose inserts get other ids than `expected`, is undone whole.
   */
  private applyRecord(db: Database, record: WalRecord, expected?: Effects): boolean {
    this.clock = record.t;
    try {
      db.run('BEGIN');
      const effects = record.statements.map(([sql, values]) => {
        if (values.length > 0) db.run(sql, values);
        else db.run(sql);
        return insertedId(db, sql);
      });
      if (expected && effects.some((id, i) => id !== expected[i])) throw new Error('applied differently');
      db.run('COMMIT');
      return true;
    } catch {
      try {
        db.run('ROLLBACK');
      } catch {
        // a failed COMMIT ended the transaction already
      }
      return false;
    } finally {
      this.clock = null;
    }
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

  /** Runs one statement on the working copy and schedules the save; failures are the caller's to log. */
  private execNow(sql: string, params: SqlValue[]): void {
    const db = this.open();
    if (params.length > 0) db.run(sql, params);
    else db.run(sql);
    this.schedulePersist();
  }

  private scheduleRetry(): void {
    if (this.retryTimer !== null) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.flush();
      void this.lastSave?.then(() => {
        if (this.unsaved.length > 0) this.scheduleRetry();
      });
    }, saveRetryMs);
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  /** Tells the listeners after the running action had its turn, so its own toast does not hide this one. */
  private report(problem: SaveProblem): void {
    setTimeout(() => {
      for (const listener of saveListeners) listener(problem);
    }, 0);
  }

  /** Tells the other tabs that the log has grown; after a restore, that they should catch up at once. */
  private announce(replaced = false): void {
    this.channel?.postMessage(this.applied);
    if (replaced) this.channel?.postMessage({ replaced: this.applied });
  }

  private openChannel(): void {
    if (typeof BroadcastChannel === 'undefined') return;
    this.channel = new BroadcastChannel(channelName);
    this.channel.onmessage = (event: MessageEvent<unknown>) => {
      const data = event.data;
      if (typeof data === 'number' && data > this.applied) this.behind = true;
      const replaced = typeof data === 'object' && data !== null ? (data as { replaced?: unknown }).replaced : undefined;
      // A page that shows rows from before a restore is to read them again before the
      // user acts on them: catching up now tells it (`noteReplacements`).
      if (typeof replaced === 'number' && replaced > this.applied) {
        this.behind = true;
        void this.change(() => this.catchUp()).catch(() => undefined);
      }
    };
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
    // Writes the store did not take live only in this page until a retry stores them;
    // a write under way (or the catch-up it waits behind) is not stored yet.
    window.addEventListener('beforeunload', (event) => {
      if (this.unsaved.length > 0 || this.changing > 0) event.preventDefault();
    });
    if (typeof document !== 'undefined') {
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') this.flush();
      });
    }
  }
}

/** The row id a statement just inserted, or null when it inserted nothing. */
function insertedId(db: Database, sql: string): number | null {
  if (!insertPattern.test(sql) || db.getRowsModified() === 0) return null;
  const [result] = db.exec('SELECT last_insert_rowid()');
  return Number(result.values[0][0]);
}

/**
 * An older build's records in the order it replayed them: pages in the order they
 * started writing, each page's records in order.
 */
function orderLegacy(log: [string, WalRecord][]): [string, WalRecord][] {
  const pageOf = (key: string) => key.slice(0, key.lastIndexOf('.'));
  const firstSeen = new Map<string, number>();
  for (const [key, record] of log) {
    if (!firstSeen.has(pageOf(key))) firstSeen.set(pageOf(key), record.t);
  }
  return [...log].sort(([a], [b]) => {
    const byPage = firstSeen.get(pageOf(a))! - firstSeen.get(pageOf(b))!;
    return byPage || (a < b ? -1 : a > b ? 1 : 0);
  });
}

function toBytes(value: unknown): Uint8Array | null {
  if (value === undefined || value === null) return null;
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw new Error('IndexedDB 中保存的数据库映像无法读取');
}
