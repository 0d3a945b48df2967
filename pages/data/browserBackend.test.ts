import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserSqlBackend, persistDelayMs } from './browserBackend';
import { idbImageKey, memoryKv } from './kvStore';
import { createTestBackend, loadNodeEngine } from './testBackend';

let kv: ReturnType<typeof memoryKv>;
let db: BrowserSqlBackend;

beforeEach(async () => {
  kv = memoryKv();
  db = await createTestBackend(kv);
  await db.run("INSERT INTO lists (id, name) VALUES (1, 'l')");
  db.flush();
  kv.puts = 0;
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('save scheduling', () => {
  it.each([
    { sql: 'SELECT * FROM lists', saves: false },
    { sql: 'PRAGMA user_version', saves: false },
    { sql: "  insert INTO lists (name) VALUES ('a') RETURNING id", saves: true },
    { sql: "\nUPDATE lists SET name = 'b'", saves: true },
    { sql: 'DELETE FROM lists WHERE id = 99', saves: true },
    { sql: "REPLACE INTO lists (id, name) VALUES (1, 'c')", saves: true },
    { sql: "SELECT 'insert' AS updated", saves: false },
  ])('select of "$sql" saves: $saves', async ({ sql, saves }) => {
    await db.select(sql);
    vi.advanceTimersByTime(persistDelayMs);
    expect(kv.puts).toBe(saves ? 1 : 0);
  });

  it('a write through select schedules its save even when it fails', async () => {
    await expect(db.select('UPDATE nowhere SET x = 1')).rejects.toThrow(/no such table/);
    vi.advanceTimersByTime(persistDelayMs);
    expect(kv.puts).toBe(1);
  });

  it('every successful run saves, whatever the statement; a failed run does not', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(db.run('UPDATE nowhere SET x = 1')).rejects.toThrow();
    vi.advanceTimersByTime(persistDelayMs);
    expect(kv.puts).toBe(0);
    await db.run('SELECT 1');
    vi.advanceTimersByTime(persistDelayMs);
    expect(kv.puts).toBe(1);
  });

  it('ten writes within 100 ms are saved once, 150 ms after the last', async () => {
    for (let i = 0; i < 10; i++) {
      await db.run('INSERT INTO lists (name) VALUES (?)', [`l${i}`]);
      vi.advanceTimersByTime(10);
    }
    vi.advanceTimersByTime(persistDelayMs - 10 - 1);
    expect(kv.puts).toBe(0);
    vi.advanceTimersByTime(1);
    expect(kv.puts).toBe(1);
    vi.advanceTimersByTime(1000);
    expect(kv.puts).toBe(1);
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
      expect(kv.puts).toBe(0); // still visible
      doc.visibilityState = 'hidden';
      doc.dispatchEvent(new Event('visibilitychange'));
      expect(kv.puts).toBe(1);
      expect(hooked.timer).toBeNull();
      vi.advanceTimersByTime(persistDelayMs * 2);
      expect(kv.puts).toBe(1);
      win.dispatchEvent(new Event('pagehide'));
      expect(kv.puts).toBe(2);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('statements', () => {
  it('foreign keys stay enforced after a save, and a hard delete still cascades', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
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
