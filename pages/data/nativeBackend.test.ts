import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Database } from 'sql.js';
import { ShellError } from '../shell/core';
import type { FakeBridge } from '../shell/fakeBridge';
import { RollbackFailedError } from './backend';
import { NativeSqlBackend } from './nativeBackend';
import { schemaSql } from './schema';
import { installFakeSqlFacility } from './testBackend';

// The shell's SQL facility is played by sql.js behind the fake bridge: it enforces
// foreign keys itself, so the page must send no pragma of its own.
let bridge: FakeBridge;
let engineDb: Database;

beforeEach(async () => {
  ({ bridge, engineDb } = await installFakeSqlFacility());
});
afterEach(() => {
  bridge.uninstall();
  engineDb.close();
  vi.restoreAllMocks();
});

const sqlCalls = () => bridge.calls.filter((c) => c.cmd.startsWith('plugin:sql|'));

describe('NativeSqlBackend', () => {
  it('loads the database, sends the schema in one request, then migrates', async () => {
    const backend = new NativeSqlBackend();
    await backend.init();
    const calls = sqlCalls();
    expect(calls.slice(0, 2)).toEqual([
      { cmd: 'plugin:sql|load', args: { db: 'sqlite:brisklist.db' } },
      { cmd: 'plugin:sql|execute', args: { db: 'sqlite:brisklist.db', query: schemaSql, values: [] } },
    ]);
    expect(engineDb.exec("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")[0]?.values).toEqual([[9]]);
    expect(calls.some((c) => /foreign_keys/i.test(String(c.args.query)))).toBe(false);
    expect(await backend.select('PRAGMA user_version')).toEqual([{ user_version: 2 }]);
    // A second start of the same file runs no migration statement.
    bridge.calls.length = 0;
    await new NativeSqlBackend().init();
    expect(sqlCalls().filter((c) => /^(ALTER|PRAGMA user_version =)/.test(String(c.args.query)))).toEqual([]);
  });

  it('sends undefined as null and passes rows through', async () => {
    const backend = new NativeSqlBackend();
    await backend.init();
    await backend.run("INSERT INTO lists (id, name) VALUES (1, 'l')");
    const rows = await backend.select('INSERT INTO todos (list_id, title, due_at) VALUES (?,?,?) RETURNING id', [
      1,
      't',
      undefined,
    ]);
    expect(rows).toEqual([{ id: 1 }]);
    expect(sqlCalls().at(-1)?.args.values).toEqual([1, 't', null]);
  });

  it('logs a failed run once with the error as the facility gave it, and passes it on', async () => {
    const backend = new NativeSqlBackend();
    await backend.init();
    bridge.on('plugin:sql|execute', () => {
      throw 'FOREIGN KEY constraint failed';
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const sql = 'INSERT INTO todos (list_id, title) VALUES (?,?)';
    await expect(backend.run(sql, [9, undefined])).rejects.toBe('FOREIGN KEY constraint failed');
    expect(log.mock.calls).toEqual([['[db] run failed:', sql, [9, null], 'FOREIGN KEY constraint failed']]);
    backend.flush();
  });

  // After a failed COMMIT the facility has rolled back already: the page's own
  // rollback then finds the transaction ended, which it tells by the kind alone.
  it.each([
    ['has ended, by its kind', new ShellError('transaction 1 is not open', 'Ended'), 'commit refused'],
    ['failed otherwise, whatever its words', new Error('transaction 1 is not open'), RollbackFailedError],
  ])('after a failed commit, a rollback that %s', async (_case, rollbackError, expected) => {
    const backend = new NativeSqlBackend();
    await backend.init();
    bridge.on('plugin:sql|commit', () => {
      throw new Error('commit refused');
    });
    bridge.on('plugin:sql|rollback', () => {
      throw rollbackError;
    });
    const done = backend.transaction(async (tx) => tx.run("INSERT INTO lists (id, name) VALUES (1, 'l')"));
    await expect(done).rejects.toThrow(expected);
  });
});
