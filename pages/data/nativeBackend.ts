// The database inside the desktop program, reached through the shell's SQL
// facility. The facility writes every statement itself, so there is nothing to flush.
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
      let open = true;
      const guard = () => {
        if (!open) throw new Error(transactionEndedMessage);
      };
      const tx: SqlExecutor = {
        select: async <R = SqlRow>(sql: string, values: SqlParam[] = []) => {
          guard();
          return shellTx.select<R>(sql, normalizeValues(values));
        },
        run: async (sql: string, values: SqlParam[] = []) => {
          guard();
          const params = normalizeValues(values);
          try {
            await shellTx.execute(sql, params);
          } catch (err) {
            logRunFailure(sql, params, err);
            throw err;
          }
        },
      };
      try {
        const result = await work(tx);
        open = false;
        await shellTx.commit();
        return result;
      } catch (err) {
        open = false;
        try {
          await shellTx.rollback();
        } catch (rollbackError) {
          // After a failed COMMIT the facility has rolled back already and finds nothing open.
          if (shellErrorKind(rollbackError) !== 'Ended') throw new RollbackFailedError(err, rollbackError);
        }
        throw err;
      }
    });
  }

  flush(): void {}

  private open(): ShellDatabase {
    if (!this.db) throw new Error('数据库尚未打开');
    return this.db;
  }
}
