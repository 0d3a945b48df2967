// The database inside the desktop program, reached through the shell's SQL
// facility. The facility writes every statement itself, so there is nothing to flush.
import type { ShellDatabase } from '../shell/sql';
import { logRunFailure, normalizeValues, type DbBackend, type SqlParam, type SqlRow } from './backend';
import { runMigrations, schemaSql, splitStatements } from './schema';

export const nativeConnection = 'sqlite:brisklist.db';

export class NativeSqlBackend implements DbBackend {
  db: ShellDatabase | null = null;

  async init(): Promise<void> {
    // Loaded on first use so the browser build does not carry the facility wrapper.
    const { ShellDatabase } = await import('../shell/sql');
    const db = await ShellDatabase.load(nativeConnection);
    for (const statement of splitStatements(schemaSql)) await db.execute(statement);
    this.db = db;
    await runMigrations(this);
  }

  async select<T = SqlRow>(sql: string, values: SqlParam[] = []): Promise<T[]> {
    return this.open().select<T>(sql, normalizeValues(values));
  }

  async run(sql: string, values: SqlParam[] = []): Promise<void> {
    const params = normalizeValues(values);
    try {
      await this.open().execute(sql, params);
    } catch (err) {
      logRunFailure(sql, params, err);
      throw err;
    }
  }

  flush(): void {}

  private open(): ShellDatabase {
    if (!this.db) throw new Error('数据库尚未打开');
    return this.db;
  }
}
