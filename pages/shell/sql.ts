// SQL facility, part of the page script's first piece: the store's start needs it
// at once. Values bind to "?" placeholders in order.
import { invoke } from './core';
import { readPackedSelect } from './packedRows';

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
    return readPackedSelect<T>(invoke, { db: this.path, query, values });
  }

  /**
   * Opens a transaction on a connection of its own (BEGIN IMMEDIATE). Its
   * statements go through the returned object until `commit` or `rollback`.
   */
  async begin(): Promise<ShellTransaction> {
    const tx = await invoke<number>('plugin:sql|begin', { db: this.path });
    return new ShellTransaction(this.path, tx);
  }

  close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.path });
  }
}

/** One open transaction of the SQL facility; the facility rolls back one left idle. */
export class ShellTransaction {
  constructor(
    private readonly path: string,
    readonly id: number,
  ) {}

  async execute(query: string, values: SqlValue[] = []): Promise<void> {
    await invoke('plugin:sql|execute', { db: this.path, query, values, tx: this.id });
  }

  select<T = SqlRow>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return readPackedSelect<T>(invoke, { db: this.path, query, values, tx: this.id });
  }

  async commit(): Promise<void> {
    await invoke('plugin:sql|commit', { db: this.path, tx: this.id });
  }

  async rollback(): Promise<void> {
    await invoke('plugin:sql|rollback', { db: this.path, tx: this.id });
  }
}
