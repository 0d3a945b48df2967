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

/** What statements go through: the backend itself, or one transaction of it. */
export interface SqlExecutor {
  /** Runs one statement and yields its rows keyed by result column name. */
  select<T = SqlRow>(sql: string, values?: SqlParam[]): Promise<T[]>;
  /** Runs one statement for its effect; a failure is logged as "[db] run failed:" and passed on. */
  run(sql: string, values?: SqlParam[]): Promise<void>;
}

export interface DbBackend extends SqlExecutor {
  /** Opens or creates the database and brings its schema up to date. */
  init(): Promise<void>;
  /** Saves now where there is anything to save; not awaited by callers. */
  flush(): void;
  /**
   * Runs `work` as one transaction (BEGIN IMMEDIATE … COMMIT): the statements it
   * sends through `tx` are committed together, or, when `work` or any of them
   * fails, rolled back together, and the failure is passed on. The page's other
   * statements wait until it has ended, so none of them lands inside it. `work`
   * must send its statements through `tx` only.
   */
  transaction<T>(work: (tx: SqlExecutor) => Promise<T>, options?: TransactionOptions): Promise<T>;
}

export interface TransactionOptions {
  /**
   * The transaction replaces every row (a restore): an id that another page read
   * before it may name another row after it. The browser's tabs refuse their
   * writes until they have read the data again; the desktop program's other
   * window reloads on the change event.
   */
  replacesData?: boolean;
}

/**
 * Keeps a page's statements out of its own transactions: transactions run one at
 * a time, and a plain statement sent while one is open or queued waits for it.
 */
export class TransactionGate {
  private tail: Promise<unknown> = Promise.resolve();
  private pending = 0;

  /** Resolves once no transaction of this page is open or queued. */
  async idle(): Promise<void> {
    while (this.pending > 0) await this.tail.catch(() => undefined);
  }

  /** Runs `body` after every transaction queued before it. */
  exclusive<T>(body: () => Promise<T>): Promise<T> {
    this.pending += 1;
    const run = this.tail.catch(() => undefined).then(body);
    const done = run.finally(() => {
      this.pending -= 1;
    });
    this.tail = done;
    return done;
  }

  get busy(): boolean {
    return this.pending > 0;
  }
}

/**
 * A transaction failed and its rollback failed as well: the working database may
 * hold part of it. `cause` is the failure that started the rollback.
 */
export class RollbackFailedError extends Error {
  constructor(cause: unknown, rollbackError: unknown) {
    super(`rollback failed: ${rollbackError instanceof Error ? rollbackError.message : String(rollbackError)}`, { cause });
    this.name = 'RollbackFailedError';
  }
}

/** A transaction's executor refuses statements once the transaction is over. */
export const transactionEndedMessage = '事务已结束';

/** One engine's half of a transaction: what `runTransaction` does on it. */
export interface TransactionSteps {
  /** Statements inside the open transaction; the values are normalized already. */
  select<R>(sql: string, values: SqlValue[]): Promise<R[]>;
  run(sql: string, values: SqlValue[]): Promise<void>;
  commit(): Promise<void>;
  rollback(): Promise<void>;
  /**
   * Whether a failed rollback only found no transaction left: a failed COMMIT
   * has undone it already, and the first failure is the one to pass on.
   */
  endedAlready(rollbackError: unknown): boolean;
  /** Runs after a rollback that really failed, before `RollbackFailedError` is thrown. */
  afterFailedRollback?(): Promise<void>;
}

/**
 * The body of a transaction, the same for both engines once it is open: `work`
 * gets an executor that refuses statements after the end, logs a failed `run`,
 * and the transaction commits when `work` settles or rolls back when it (or the
 * commit) fails. The caller opens the transaction and holds the gate.
 */
export async function runTransaction<T>(work: (tx: SqlExecutor) => Promise<T>, steps: TransactionSteps): Promise<T> {
  let open = true;
  const guard = () => {
    if (!open) throw new Error(transactionEndedMessage);
  };
  const tx: SqlExecutor = {
    select: async <R = SqlRow>(sql: string, values: SqlParam[] = []) => {
      guard();
      return steps.select<R>(sql, normalizeValues(values));
    },
    run: async (sql: string, values: SqlParam[] = []) => {
      guard();
      const params = normalizeValues(values);
      try {
        await steps.run(sql, params);
      } catch (err) {
        logRunFailure(sql, params, err);
        throw err;
      }
    },
  };
  try {
    const result = await work(tx);
    open = false;
    await steps.commit();
    return result;
  } catch (err) {
    open = false;
    try {
      await steps.rollback();
    } catch (rollbackError) {
      if (!steps.endedAlready(rollbackError)) {
        await steps.afterFailedRollback?.();
        throw new RollbackFailedError(err, rollbackError);
      }
    }
    throw err;
  }
}

/** The text of the failure of a value that neither engine may store. */
export function unbindableValueMessage(position: number, value: unknown): string {
  const kind = Array.isArray(value) ? '数组' : value === null ? 'null' : typeof value;
  return `无法写入数据库：第 ${position} 个值是${kind}，只能是数字、文本或空值`;
}

/**
 * Both engines bind NULL for a missing value; sql.js would reject `undefined`.
 * Anything but a number, a text or null is refused here, before either
 * engine sees it: sql.js would store an array as a blob that the views cannot
 * read, and fail on an object with a script error.
 */
export function normalizeValues(values: readonly SqlParam[] = []): SqlValue[] {
  return values.map((v: unknown, i) => {
    if (v === undefined || v === null) return null;
    // A lone UTF-16 surrogate (from a backup file) becomes U+FFFD, as the shell's
    // bridge sends it; the browser's engine would store it as bytes that are no
    // UTF-8 and read back as three U+FFFD.
    if (typeof v === 'string') return v.isWellFormed() ? v : v.toWellFormed();
    // NaN and the infinities become null, as they do on their way to the shell as JSON.
    if (typeof v === 'number') return Number.isFinite(v) ? v : null;
    throw new Error(unbindableValueMessage(i + 1, v));
  });
}

/** Writes the one console record every failed `run` leaves behind. */
export function logRunFailure(sql: string, values: readonly SqlValue[], error: unknown): void {
  console.error('[db] run failed:', sql, values, error);
}
