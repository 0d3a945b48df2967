// The database inside the desktop program, reached through the shell's SQL
// facility. The facility writes every statement itself, so there is nothing to flush.
import {
  logRunFailure,
  normalizeValues,
  runTransaction,
  TransactionGate,
  type DbBackend,
  type SqlExecutor,
  type SqlParam,
  type SqlRow,
} from './backend';
import { shellErrorKind } from '../shell/core';
import { ShellDatabase } from '../shell/sql';
import { runMigrations, schemaSql } from './schema';

export const nativeConnection = 'sqlite:brisklist.db';

export class NativeSqlBackend implements DbBackend {
  db: ShellDatabase | null = null;

  async init(): Promise<void> {
    const db = await ShellDatabase.load(nativeConnection);
    // The whole schema in one request: the facility runs its statements in order,
    // and the start waits for one round trip instead of nine.
    await db.execute(schemaSql);
    this.db = db;
    await runMigrations(this);
  }

  private readonly gate = new TransactionGate();

  async select<T = SqlRow>(sql: string, values: SqlParam[] = []): Promise<T[]> {
    if (this.gate.busy) await this.gate.idle();
    return this.open().select<T>(sql, normalizeValues(values));
  }

  async run(sql: string, values: SqlParam[] = []): Promise<void> {
    if (this.gate.busy) await this.gate.idle();
    const params = normalizeValues(values);
    try {
      await this.open().execute(sql, params);
    } catch (err) {
      logRunFailure(sql, params, err);
      throw err;
    }
  }

  /**
   * The facility holds one connection for the transaction, so the other window's
   * statements never land inside it; this page's own wait for it here.
   */
  transaction<T>(work: (tx: SqlExecutor) => Promise<T>): Promise<T> {
    return this.gate.exclusive(async () => {
      const shellTx = await this.open().begin();
      return runTransaction(work, {
        select: (sql, values) => shellTx.select(sql, values),
        run: (sql, values) => shellTx.execute(sql, values),
        commit: () => shellTx.commit(),
        rollback: () => shellTx.rollback(),
        // After a failed COMMIT the facility has rolled back already and finds nothing open.
        endedAlready: (rollbackError) => shellErrorKind(rollbackError) === 'Ended',
      });
    });
  }

  flush(): void {}

  private open(): ShellDatabase {
    if (!this.db) throw new Error('数据库尚未打开');
    return this.db;
  }
}
