// SQL facility (loaded on demand). Values bind to "?" placeholders in order.
import { invoke } from './core';

export type SqlValue = number | string | null;
export type SqlRow = Record<string, SqlValue>;

export class ShellDatabase {
  private constructor(readonly path: string) {}

  /** Opens (or creates) a database by its connection text, e.g. "sqlite:brisklist.db". */
  static async load(connection: string): Promise<ShellDatabase> {
    const path = await invoke<string>('plugin:sql|load', { db: connection });
    return new ShellDatabase(path);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<{ rowsAffected: number; lastInsertId: number }> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  select<T = SqlRow>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.path, query, values });
  }

  close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.path });
  }
}
