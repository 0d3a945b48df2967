import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BrowserSqlBackend,
  concurrentWriteMessage,
  onDataReplaced,
  onSaveProblem,
  persistDelayMs,
  replacedElsewhereMessage,
  saveRetryMs,
  type CrossTabLock,
  type SaveProblem,
} from './browserBackend';
import { idbImageKey, legacyLogKeyPrefix, logKeyPrefix, memoryKv, type KvStore, type WalRecord } from './kvStore';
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

const logKeys = () => [...kv.data.keys()].filter((k) => k.startsWith(logKeyPrefix));
const titles = async (b: BrowserSqlBackend) =>
  (await b.select<{ title: string }>('SELECT title FROM todos ORDER BY id')).map((r) => r.title);

/** Adds a task through an INSERT … RETURNING id, as the repository does, and yields its id. */
const add = async (tab: BrowserSqlBackend, title: string) =>
  (await tab.select<{ id: number }>('INSERT INTO todos (list_id, title) VALUES (1, ?) RETURNING id', [title]))[0].id;

/** A lock for backends of one test that play tabs of one origin: one body at a time, in the order asked. */
function sharedLock(): CrossTabLock {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(body: () => Promise<T>) => {
    const run = tail.then(body);
    tail = run.catch(() => undefined);
    return run;
  };
}

/** Another tab of the origin: a backend of its own over the given view of the shared store. */
async function openTab(store: KvStore = kv, lock: CrossTabLock | null = null): Promise<BrowserSqlBackend> {
  const tab = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv: store, hooks: false, lock });
  await tab.init();
  return tab;
}

/**
 * This test's store as one tab sees it, with its writes failing while `broken()`
 * says so. (It holds on to this test's store: a tab's timers outlive its test.)
 */
function flakyView(broken: () => unknown, store = kv): KvStore {
  const refuse = () => Promise.reject(broken());
  return {
    read: (after) => store.read(after),
    append: (seq, record) => (broken() ? refuse() : store.append(seq, record)),
    putImage: (...args) => (broken() ? refuse() : store.putImage(...args)),
  };
}

const quotaError = () => new DOMException('Quota exceeded', 'QuotaExceededError');

describe('the log', () => {
  it('a write survives without any save of the image, keeps its own creation time, and is applied once', async () => {
    vi.setSystemTime(new Date(2025, 2, 1, 10, 0, 0));
    await db.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '刚加的')");
    const [added] = await db.select<{ id: number }>("INSERT INTO todos (list_id, title) VALUES (1, '第二条') RETURNING id");
    // The page goes away before its gathered save: the image does not hold them.
    expect(await saves()).toBe(0);
    expect(logKeys()).toHaveLength(2);

    vi.setSystemTime(new Date(2025, 2, 2, 8, 0, 0));
    vi.useRealTimers();
    const reopened = await createTestBackend(kv);
    const rows = [
      { id: 1, title: '刚加的', created_at: '2025-03-01 10:00:00' },
      { id: added.id, title: '第二条', created_at: '2025-03-01 10:00:00' },
    ];
    expect(await reopened.select('SELECT id, title, created_at FROM todos ORDER BY id')).toEqual(rows);
    // The copy that made them reads the same times: both copies are one database.
    expect(await db.select('SELECT id, title, created_at FROM todos ORDER BY id')).toEqual(rows);
    // A save folds them into the image and drops them together, so a third start finds them once.
    reopened.flush();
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
    expect((await kv.read((await kv.read(-1)).head.imageSeq)).records.map(([, r]) => r.statements.length)).toEqual([2]);
    db.flush();
    expect(await saves()).toBe(1);
    expect(logKeys()).toEqual([]);
    vi.useRealTimers();
    const reopened = await createTestBackend(kv);
    expect(await reopened.select('SELECT id FROM todos ORDER BY id')).toEqual([{ id: 1 }, { id: 2 }]);
  });

  it("an older build's records are applied in its order, each whole or not at all, and the start folds them into the image", async () => {
    vi.useRealTimers();
    const put = (page: string, n: number, t: number, statements: WalRecord['statements']) =>
      kv.data.set(`${legacyLogKeyPrefix}${page}.${String(n).padStart(12, '0')}`, { t, statements });
    // Page "b" started writing before page "a", so all of b's records come first.
    put('a', 1, 2000, [['UPDATE todos SET title = ? WHERE id = 9', ['a 改的']]]);
    put('b', 1, 1000, [["INSERT INTO todos (id, list_id, title) VALUES (9, 1, 'b 加的')", []]]);
    put('b', 2, 3000, [
      ["INSERT INTO todos (id, list_id, title) VALUES (7, 1, 'half')", []],
      ['INSERT INTO todos (id, list_id, title) VALUES (8, 99, ?)', ['dangling']],
    ]);
    const reopened = await createTestBackend(kv);
    expect(await reopened.select('SELECT id, title FROM todos')).toEqual([{ id: 9, title: 'a 改的' }]);
    expect([...kv.data.keys()].filter((k) => k.startsWith(legacyLogKeyPrefix))).toEqual([]);
    const third = await createTestBackend(kv);
    expect(await third.select('SELECT id, title FROM todos')).toEqual([{ id: 9, title: 'a 改的' }]);
  });
});

describe('two tabs', () => {
  beforeEach(() => vi.useRealTimers());

  it.each([
    { name: 'the tab that wrote first saves first', order: [0, 1] },
    { name: 'the tab that wrote last saves first', order: [1, 0] },
  ])('writing in turn, each builds on the other and every save keeps all ($name)', async ({ order }) => {
    const lock = sharedLock();
    const tabs = [await openTab(kv, lock), await openTab(kv, lock)];
    const [a, b] = tabs;
    const ids = [await add(a, 'A1'), await add(b, 'B1'), await add(a, 'A2'), await add(b, 'B2')];
    expect(new Set(ids).size).toBe(4);
    expect(await titles(b)).toEqual(['A1', 'B1', 'A2', 'B2']);
    for (const i of order) {
      tabs[i].flush();
      await tabs[i].lastSave;
    }
    expect(await titles(await openTab())).toEqual(['A1', 'B1', 'A2', 'B2']);
  });

  it('without a shared lock, a write made on a copy another tab overtook is refused and undone', async () => {
    let letAStore = () => undefined as void;
    const bWrote = new Promise<void>((resolve) => (letAStore = resolve));
    const store = kv;
    const a = await openTab({
      ...flakyView(() => null),
      append: async (seq, record) => {
        await bWrote;
        return store.append(seq, record);
      },
    });
    const b = await openTab();
    const aWrite = a.run("INSERT INTO todos (list_id, title) VALUES (1, 'A 的')");
    await b.run("INSERT INTO todos (list_id, title) VALUES (1, 'B 的')");
    letAStore();
    await expect(aWrite).rejects.toThrow(concurrentWriteMessage);
    expect(await titles(a)).toEqual(['B 的']);
    expect(await titles(await openTab())).toEqual(['B 的']);
  });
});

describe('reads and writes while the image is saved', () => {
  beforeEach(() => vi.useRealTimers());

  /** A promise and the function that settles it. */
  function signal(): [Promise<void>, () => void] {
    let settle = () => undefined as void;
    const settled = new Promise<void>((resolve) => (settle = resolve));
    return [settled, settle];
  }

  // The tests below let go of what they hold on the next turn of the event loop:
  // everything asked of a memory store settles within the turn, so whatever was
  // not waiting for the held part is done by then.

  it('go ahead while the image is being put; a write landing first makes the put stale and is kept', async () => {
    const [putHeld, letPutGo] = signal();
    const [putStarted, putStarts] = signal();
    const store = kv;
    const tab = await openTab({
      ...flakyView(() => null),
      putImage: async (image, base, seq) => {
        putStarts();
        await putHeld;
        return store.putImage(image, base, seq);
      },
    });
    await tab.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '先')");
    const order: string[] = [];
    tab.flush();
    const saved = tab.lastSave!.then(() => order.push('save'));
    await putStarted;
    const read = tab.select('SELECT title FROM todos').then((rows) => (order.push('read'), rows));
    const wrote = tab.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, '后')").then(() => order.push('write'));
    setTimeout(letPutGo, 0);
    await Promise.all([saved, read, wrote]);
    expect(order).toEqual(['read', 'write', 'save']);
    expect(await read).toEqual([{ title: '先' }]);
    expect(await titles(await openTab())).toEqual(['先', '后']);
  });

  it("a read goes ahead while the page's save waits for the lock another tab holds", async () => {
    const lock = sharedLock();
    const tab = await openTab(kv, lock);
    await tab.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '先')");
    const [otherDone, otherLetsGo] = signal();
    const [taken, takes] = signal();
    const other = lock(async () => {
      takes();
      await otherDone;
    });
    await taken;
    const order: string[] = [];
    tab.flush();
    const saved = tab.lastSave!.then(() => order.push('save'));
    const read = tab.select('SELECT title FROM todos').then((rows) => (order.push('read'), rows));
    setTimeout(otherLetsGo, 0);
    await Promise.all([saved, read, other]);
    expect(order).toEqual(['read', 'save']);
    expect(await read).toEqual([{ title: '先' }]);
  });
});

describe('writes the store does not take', () => {
  let problems: SaveProblem[];
  let stopListening: () => void;
  beforeEach(() => {
    problems = [];
    stopListening = onSaveProblem((p) => problems.push(p));
  });
  afterEach(() => stopListening());
  const kinds = () => problems.map((p) => p.kind);

  it('stay in the page, are reported, keep the page from leaving silently, and are stored by the retry', async () => {
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    vi.stubGlobal('document', Object.assign(new EventTarget(), { visibilityState: 'visible' }));
    const leavingAsks = () => {
      const leaving = new Event('beforeunload', { cancelable: true });
      win.dispatchEvent(leaving);
      return leaving.defaultPrevented;
    };
    try {
      vi.useRealTimers();
      const tab = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv, hooks: true, channel: false });
      await tab.init();
      vi.useFakeTimers();
      kv.failWith = quotaError();
      await tab.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '存不下')");
      expect(await titles(tab)).toEqual(['存不下']);
      await vi.advanceTimersByTimeAsync(0);
      expect(problems).toEqual([{ kind: 'unsaved', error: kv.failWith }]);
      expect(leavingAsks()).toBe(true);
      // The gathered save 150 ms later fails too; nothing else is said.
      await vi.advanceTimersByTimeAsync(persistDelayMs);
      await tab.lastSave;
      expect(kinds()).toEqual(['unsaved']);

      kv.failWith = null;
      await vi.advanceTimersByTimeAsync(saveRetryMs);
      await tab.lastSave;
      await vi.advanceTimersByTimeAsync(0);
      expect(kinds()).toEqual(['unsaved', 'saved']);
      expect(leavingAsks()).toBe(false);
      vi.useRealTimers();
      expect(await titles(await openTab())).toEqual(['存不下']);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('the next write stores them first, in the order they were made', async () => {
    vi.useRealTimers();
    const base = (await kv.read(-1)).head.seq;
    kv.failWith = quotaError();
    await db.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '一')");
    await db.run("UPDATE todos SET title = '一改' WHERE id = 1");
    kv.failWith = null;
    await db.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, '二')");
    expect((await kv.read(base)).records.map(([seq, r]) => [seq - base, r.statements[0][0]])).toEqual([
      [1, "INSERT INTO todos (id, list_id, title) VALUES (1, 1, '一')"],
      [2, "UPDATE todos SET title = '一改' WHERE id = 1"],
      [3, "INSERT INTO todos (id, list_id, title) VALUES (2, 1, '二')"],
    ]);
    await vi.waitFor(() => expect(kinds()).toEqual(['unsaved', 'unsaved', 'saved']));
    expect(await titles(await openTab())).toEqual(['一改', '二']);
  });

  it('when only the records do not fit, the image save takes them, and another tab starts again from it', async () => {
    vi.useRealTimers();
    const lock = sharedLock();
    const a = await openTab({ ...flakyView(() => null), append: () => Promise.reject(quotaError()) }, lock);
    const b = await openTab(kv, lock);
    const base = (await kv.read(-1)).head.seq;
    await a.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, 'A 的')");
    a.flush();
    await a.lastSave;
    // The image holds a write the log never had: it takes a number of its own.
    expect((await kv.read(-1)).head).toEqual({ seq: base + 1, imageSeq: base + 1, replacedSeq: 0 });
    await vi.waitFor(() => expect(kinds()).toEqual(['unsaved', 'saved']));
    await b.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, 'B 的')");
    expect(await titles(b)).toEqual(['A 的', 'B 的']);
  });

  it("are reported with the store's own refusal when, without a lock, another tab appended first", async () => {
    vi.useRealTimers();
    const refusal = quotaError();
    let broken: unknown = refusal;
    let appendFirst: (() => Promise<void>) | null = null;
    const a = await openTab({
      ...flakyView(() => broken),
      append: async (seq, record) => {
        if (broken) throw broken;
        const other = appendFirst;
        appendFirst = null;
        await other?.();
        return kv.append(seq, record);
      },
    });
    const b = await openTab();
    await a.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, 'A 的一')");
    broken = null;
    appendFirst = () => b.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, 'B 的')");
    // Storing the kept write meets B's record: this write is kept as well, and the
    // reason given is still the store's refusal, not the race.
    await a.run("INSERT INTO todos (id, list_id, title) VALUES (3, 1, 'A 的二')");
    a.flush();
    await a.lastSave;
    await vi.waitFor(() => expect(kinds()).toEqual(['unsaved', 'unsaved', 'saved']));
    expect(problems.slice(0, 2)).toEqual([
      { kind: 'unsaved', error: refusal },
      { kind: 'unsaved', error: refusal },
    ]);
    expect(await titles(await openTab())).toEqual(['A 的一', 'B 的', 'A 的二']);
  });

  it("come after another tab's writes; one whose insert would get another id is dropped with those after it", async () => {
    vi.useRealTimers();
    const lock = sharedLock();
    let broken: unknown = quotaError();
    const a = await openTab(
      flakyView(() => broken),
      lock,
    );
    const b = await openTab(kv, lock);
    await a.run("UPDATE lists SET name = '改名' WHERE id = 1");
    const aId = await add(a, 'A 的');
    await a.run("UPDATE todos SET note = 'A 的备注' WHERE id = ?", [aId]);
    // The other tab takes the same id for its own task meanwhile.
    expect(await add(b, 'B 的')).toBe(aId);
    broken = null;
    await add(a, 'A 后来的');
    // The rename still applies; the task and the note on it would have landed on B's task.
    expect(await a.select('SELECT title, note FROM todos ORDER BY id')).toEqual([
      { title: 'B 的', note: '' },
      { title: 'A 后来的', note: '' },
    ]);
    await vi.waitFor(() => expect(kinds()).toEqual(['unsaved', 'unsaved', 'unsaved', 'dropped', 'saved']));
    expect(problems[3]).toEqual({ kind: 'dropped', count: 2 });
    const fresh = await openTab();
    expect(await titles(fresh)).toEqual(['B 的', 'A 后来的']);
    expect(await fresh.select('SELECT name FROM lists')).toEqual([{ name: '改名' }]);
  });
});

describe('a restore made in another tab', () => {
  let told: (() => number)[];
  let stopListening: () => void;
  beforeEach(() => {
    vi.useRealTimers();
    told = [];
    stopListening = onDataReplaced((reloaded) => told.push(reloaded));
  });
  afterEach(() => stopListening());

  /** Tab B replaces every row, as a restore does: id 2 is now another task. */
  const restore = (b: BrowserSqlBackend) =>
    b.transaction(
      async (tx) => {
        await tx.run('DELETE FROM todos');
        await tx.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, '备份里的另一项任务')");
      },
      { replacesData: true },
    );
  const complete2 = (tab: BrowserSqlBackend) => tab.run('UPDATE todos SET completed = 1 WHERE id = 2');
  const completed = async () => (await openTab()).select('SELECT id, completed FROM todos ORDER BY id');

  /** Saves the restoring tab's image, which drops the records it holds. */
  const saveImage = async (b: BrowserSqlBackend) => {
    b.flush();
    await b.lastSave;
  };
  it.each([
    { name: 'from the log', bStore: () => kv, save: async () => undefined },
    { name: "from an image that dropped the restore's record", bStore: () => kv, save: saveImage },
    {
      name: 'from an image that took the restore when the storage refused its record',
      bStore: (): KvStore => ({ ...flakyView(() => null), append: () => Promise.reject(quotaError()) }),
      save: saveImage,
    },
  ])('the other tab refuses writes until its page has read the data again ($name)', async ({ bStore, save }) => {
    const lock = sharedLock();
    const [a, b] = [await openTab(kv, lock), await openTab(bStore(), lock)];
    await a.run("INSERT INTO todos (id, list_id, title) VALUES (2, 1, 'A 显示的任务二')");
    await restore(b);
    await save(b);
    // A still shows its task 2; completing it must not complete the backup's task 2.
    await expect(complete2(a)).rejects.toThrow(replacedElsewhereMessage);
    await expect(complete2(a)).rejects.toThrow(replacedElsewhereMessage);
    expect(await completed()).toEqual([{ id: 2, completed: 0 }]);
    await vi.waitFor(() => expect(told.length).toBeGreaterThan(0));
    // The page reads its data again, then says so: the writes refused meanwhile are counted.
    expect(await titles(a)).toEqual(['备份里的另一项任务']);
    expect(told.at(-1)!()).toBe(2);
    await complete2(a);
    expect(await completed()).toEqual([{ id: 2, completed: 1 }]);
  });

  it('told on the channel, a tab catches up at once and its page is told without any action of its own', async () => {
    const lock = sharedLock();
    const open = async () => {
      const tab = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv, hooks: false, lock, channel: true });
      await tab.init();
      return tab;
    };
    const [a, b] = [await open(), await open()];
    await restore(b);
    await vi.waitFor(() => expect(told).toHaveLength(1));
    await titles(a);
    expect(told[0]()).toBe(0);
    await complete2(a);
    expect(await completed()).toEqual([{ id: 2, completed: 1 }]);
  });

  it("a tab's own restore leaves its writes alone and tells no page", async () => {
    const b = await openTab();
    await restore(b);
    await complete2(b);
    expect(await completed()).toEqual([{ id: 2, completed: 1 }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(told).toEqual([]);
  });
});

describe('leaving the page', () => {
  it('asks first while a write is not stored yet, and no longer once it is', async () => {
    vi.useRealTimers();
    const win = new EventTarget();
    vi.stubGlobal('window', win);
    vi.stubGlobal('document', Object.assign(new EventTarget(), { visibilityState: 'visible' }));
    const leavingAsks = () => {
      const leaving = new Event('beforeunload', { cancelable: true });
      win.dispatchEvent(leaving);
      return leaving.defaultPrevented;
    };
    try {
      let store = () => undefined as void;
      const held = new Promise<void>((resolve) => (store = resolve));
      const tab = new BrowserSqlBackend({
        loadEngine: loadNodeEngine,
        kv: {
          ...flakyView(() => null),
          append: async (...args) => {
            await held;
            return kv.append(...args);
          },
        },
        hooks: true,
        channel: false,
      });
      await tab.init();
      expect(leavingAsks()).toBe(false);
      const adding = add(tab, '刚按下回车');
      expect(leavingAsks()).toBe(true);
      store();
      await adding;
      expect(leavingAsks()).toBe(false);
      expect(await titles(await openTab())).toEqual(['刚按下回车']);
    } finally {
      vi.unstubAllGlobals();
    }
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
    const broken = {
      read: () => Promise.reject(new Error('IndexedDB 打不开')),
      append: () => Promise.resolve(),
      putImage: () => Promise.resolve(),
    };
    await expect(createTestBackend(broken)).rejects.toThrow('IndexedDB 打不开');
  });
});
