import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserSqlBackend, persistDelayMs } from './browserBackend';
import { idbImageKey, memoryKv, walKeyPrefix } from './kvStore';
import { createTestBackend, loadNodeEngine } from './testBackend';

let kv: ReturnType<typeof memoryKv>;
let db: BrowserSqlBackend;

/** The image saves so far, once the last one started has landed (saves queue behind the write-ahead records). */
async function saves(backend: BrowserSqlBackend = db): Promise<number> {
  await backend.lastSave;
  return kv.puts;
}

beforeEach(async () => {
  kv = memoryKv();
  db = await createTestBackend(kv);
  await db.run("INSERT INTO lists (id, name) VALUES (1, 'l')");
  db.flush();
  await db.lastSave;
  kv.puts = 0;
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('save scheduling', () => {
  it.each([
    { sql: 'SELECT * FROM lists', saved: false },
    { sql: 'PRAGMA user_version', saved: false },
    { sql: "  insert INTO lists (name) VALUES ('a') RETURNING id", saved: true },
    { sql: "\nUPDATE lists SET name = 'b'", saved: true },
    { sql: 'DELETE FROM lists WHERE id = 99', saved: true },
    { sql: "REPLACE INTO lists (id, name) VALUES (1, 'c')", saved: true },
    { sql: "SELECT 'insert' AS updated", saved: false },
  ])('select of "$sql" saves: $saved', async ({ sql, saved }) => {
    await db.select(sql);
    vi.advanceTimersByTime(persistDelayMs);
    expect(await saves()).toBe(saved ? 1 : 0);
  });

  it('a write through select schedules its save even when it fails', async () => {
    await expect(db.select('UPDATE nowhere SET x = 1')).rejects.toThrow(/no such table/);
    vi.advanceTimersByTime(persistDelayMs);
    expect(await saves()).toBe(1);
  });

  it('every successful run saves, whatever the statement; a failed run does not', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(db.run('UPDATE nowhere SET x = 1')).rejects.toThrow();
    vi.advanceTimersByTime(persistDelayMs);
    expect(await saves()).toBe(0);
    await db.run('SELECT 1');
    vi.advanceTimersByTime(persistDelayMs);
    expect(await saves()).toBe(1);
  });

  it('ten writes within 100 ms are saved once, 150 ms after the last', async () => {
    for (let i = 0; i < 10; i++) {
      await db.run('INSERT INTO lists (name) VALUES (?)', [`l${i}`]);
      vi.advanceTimersByTime(10);
    }
    vi.advanceTimersByTime(persistDelayMs - 10 - 1);
    expect(await saves()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(await saves()).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(await saves()).toBe(1);
  });

  it('the saved image holds the writes and reopens as the same database', async () => {
    await db.run("INSERT INTO lists (name) VALUES ('保存')");
    db.flush();
    await db.lastSave;
    const reopened = await createTestBackend(kv);
    expect((await reopened.select<{ name: string }>('SELECT name FROM lists ORDER BY id')).map((r) => r.name)).toEqual([
      'l',
      '保存',
    ]);
  });

  it('hiding the page saves at once and cancels the pending timer; pagehide saves too', async () => {
    const win = new EventTarget();
    const doc = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    vi.stubGlobal('window', win);
    vi.stubGlobal('document', doc);
    try {
      vi.useRealTimers();
      const hooked = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv, hooks: true });
      await hooked.init();
      vi.useFakeTimers();
      kv.puts = 0;
      await hooked.run("INSERT INTO lists (name) VALUES ('x')");
      doc.dispatchEvent(new Event('visibilitychange'));
      expect(await saves(hooked)).toBe(0); // still visible
      doc.visibilityState = 'hidden';
      doc.dispatchEvent(new Event('visibilitychange'));
      expect(await saves(hooked)).toBe(1);
      expect(hooked.timer).toBeNull();
      vi.advanceTimersByTime(persistDelayMs * 2);
      expect(await saves(hooked)).toBe(1);
      win.dispatchEvent(new Event('pagehide'));
      expect(await saves(hooked)).toBe(2);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('statements', () => {
  it('foreign keys stay enforced after a save, and a hard delete still cascades', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // Engines that reopen the database to export it come back without the pragma.
    const engine = db.db!;
    const realExport = engine.export.bind(engine);
    vi.spyOn(engine, 'export').mockImplementation(() => {
      const image = realExport();
      engine.run('PRAGMA foreign_keys = OFF;');
      return image;
    });
    db.flush();
    await expect(db.run("INSERT INTO todos (list_id, title) VALUES (999, 'x')")).rejects.toThrow(/FOREIGN KEY/);
    await db.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, 't')");
    await db.run("INSERT INTO tags (id, name) VALUES (1, 'x')");
    await db.run('INSERT INTO todo_tags (todo_id, tag_id) VALUES (1, 1)');
    await db.run("INSERT INTO images (todo_id, file_name) VALUES (1, 'a')");
    db.flush();
    await db.run('DELETE FROM todos WHERE id = 1');
    expect(await db.select('SELECT * FROM todo_tags')).toEqual([]);
    expect(await db.select('SELECT * FROM images')).toEqual([]);
  });

  it('binds undefined as NULL and yields rows keyed by column or alias', async () => {
    await db.run('INSERT INTO todos (id, list_id, title, due_at) VALUES (?,?,?,?)', [5, 1, 't', undefined]);
    expect(await db.select('SELECT id, due_at AS due, ? AS extra FROM todos', [undefined])).toEqual([
      { id: 5, due: null, extra: null },
    ]);
  });

  it('a failed run leaves one "[db] run failed:" record and passes the same error on; a failed select logs nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const sql = 'INSERT INTO todos (list_id, title) VALUES (?, ?)';
    const error = await db.run(sql, [1, undefined]).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toMatch(/NOT NULL constraint failed: todos.title/);
    expect(log.mock.calls).toEqual([['[db] run failed:', sql, [1, null], error]]);
    await expect(db.select('SELECT nope')).rejects.toThrow(/no such column/);
    expect(log).toHaveBeenCalledTimes(1);
  });
});

describe('write-ahead records', () => {
  const logKeys = () => [...kv.data.keys()].filter((k) => k.startsWith(walKeyPrefix));

  it('a write survives without any save of the image, keeps its own creation time, and is replayed once', async () => {
    vi.setSystemTime(new Date(2025, 2, 1, 10, 0, 0));
    await db.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '刚加的')");
    const [added] = await db.select<{ id: number }>("INSERT INTO todos (list_id, title) VALUES (1, '第二条') RETURNING id");
    // The page goes away before its gathered save: the image does not hold them.
    expect(await saves()).toBe(0);
    expect(logKeys()).toHaveLength(2);

    vi.setSystemTime(new Date(2025, 2, 2, 8, 0, 0));
    vi.useRealTimers();
    const reopened = await createTestBackend(kv);
    expect(await reopened.select('SELECT id, title, created_at FROM todos ORDER BY id')).toEqual([
      { id: 1, title: '刚加的', created_at: '2025-03-01 10:00:00' },
      { id: added.id, title: '第二条', created_at: '2025-03-01 10:00:00' },
    ]);
    // Replayed into the image and dropped together, so a third start finds them once.
    await reopened.lastSave;
    expect(logKeys()).toEqual([]);
    const third = await createTestBackend(kv);
    expect(await third.select('SELECT count(*) AS n FROM todos')).toEqual([{ n: 2 }]);
  });

  it('a transaction is one record, a rolled-back one leaves none, and a save drops the records it holds', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await db.transaction(async (tx) => {
      await tx.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, 'a')");
      await tx.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, 'b')");
    });
    await expect(
      db.transaction(async (tx) => {
        await tx.run("INSERT INTO todos (id, list_id, title) VALUES (3, 1, 'c')");
        await tx.run("INSERT INTO todos (id, list_id, title) VALUES (4, 99, 'd')");
      }),
    ).rejects.toThrow(/FOREIGN KEY/);
    const records = await kv.readLog();
    expect(records.map(([, r]) => r.statements.length)).toEqual([2]);
    db.flush();
    expect(await saves()).toBe(1);
    expect(logKeys()).toEqual([]);
    vi.useRealTimers();
    const reopened = await createTestBackend(kv);
    expect(await reopened.select('SELECT id FROM todos ORDER BY id')).toEqual([{ id: 1 }, { id: 2 }]);
  });

  it('a record that no longer applies is skipped whole, and the others still are replayed', async () => {
    vi.useRealTimers();
    const key = (n: number) => `${walKeyPrefix}other.${String(n).padStart(12, '0')}`;
    await kv.appendLog(key(1), {
      t: Date.now(),
      statements: [
        ["INSERT INTO todos (id, list_id, title) VALUES (7, 1, 'half')", []],
        ['INSERT INTO todos (id, list_id, title) VALUES (8, 99, ?)', ['dangling']],
      ],
    });
    await kv.appendLog(key(2), {
      t: Date.now(),
      statements: [['INSERT INTO todos (id, list_id, title) VALUES (9, 1, ?)', ['ok']]],
    });
    const reopened = await createTestBackend(kv);
    expect(await reopened.select('SELECT id FROM todos')).toEqual([{ id: 9 }]);
  });
});

describe('start', () => {
  it('a stored value that is no database fails the start with the engine message', async () => {
    vi.useRealTimers();
    const bad = memoryKv();
    bad.data.set(idbImageKey, new TextEncoder().encode('this is not a database, just some bytes'.repeat(40)));
    await expect(createTestBackend(bad)).rejects.toThrow('file is not a database');
    expect(bad.puts).toBe(0);
  });

  it('a failed read of the store fails the start', async () => {
    vi.useRealTimers();
    const broken = { get: () => Promise.reject(new Error('IndexedDB 打不开')), put: () => Promise.resolve() };
    await expect(createTestBackend(broken)).rejects.toThrow('IndexedDB 打不开');
  });
});
