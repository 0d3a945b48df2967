import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../shell/fakeBridge';
import { getDb, setBackendFactoryForTests } from './db';
import { normalizeValues, type DbBackend } from './backend';

afterEach(() => setBackendFactoryForTests(null));

/** A backend whose start the test finishes by hand. */
function controlled(): { backend: DbBackend; resolve: () => void; reject: (e: Error) => void } {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const started = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  const backend: DbBackend = {
    init: () => started,
    select: async () => [],
    run: async () => undefined,
    flush: () => undefined,
    transaction: () => Promise.reject(new Error('unused')),
  };
  return { backend, resolve, reject };
}

describe('getDb', () => {
  it('shares one start among concurrent callers and keeps the backend afterwards', async () => {
    const made: ReturnType<typeof controlled>[] = [];
    setBackendFactoryForTests(() => {
      made.push(controlled());
      return made[made.length - 1].backend;
    });
    const first = getDb();
    const second = getDb();
    expect(made).toHaveLength(1);
    made[0].resolve();
    expect(await first).toBe(made[0].backend);
    expect(await second).toBe(made[0].backend);
    expect(await getDb()).toBe(made[0].backend);
    expect(made).toHaveLength(1);
  });

  it('fails every waiting caller with the start error, then starts a fresh backend', async () => {
    const made: ReturnType<typeof controlled>[] = [];
    setBackendFactoryForTests(() => {
      made.push(controlled());
      return made[made.length - 1].backend;
    });
    const a = getDb();
    const b = getDb();
    made[0].reject(new Error('file is not a database'));
    await expect(a).rejects.toThrow('file is not a database');
    await expect(b).rejects.toThrow('file is not a database');
    const retry = getDb();
    expect(made).toHaveLength(2);
    made[1].resolve();
    expect(await retry).toBe(made[1].backend);
  });

  it('inside the shell starts the native backend on "sqlite:brisklist.db"', async () => {
    const bridge = installFakeBridge();
    try {
      bridge.on('plugin:sql|load', () => {
        throw 'unable to open database file';
      });
      await expect(getDb()).rejects.toBe('unable to open database file');
      expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([['plugin:sql|load', { db: 'sqlite:brisklist.db' }]]);
    } finally {
      bridge.uninstall();
    }
  });
});

describe('normalizeValues', () => {
  it('turns undefined into null and keeps everything else', () => {
    expect(normalizeValues([undefined, null, 0, '', 'x', 1.5])).toEqual([null, null, 0, '', 'x', 1.5]);
    expect(normalizeValues()).toEqual([]);
  });
});
