// A broken or hostile page, acted out by script in the real program's page as a
// compromised page would: each request it can make ends with an answer or a
// refusal, the program goes on answering the other commands, and it quits with
// code 0 while its statements still run, after which it starts again. The program
// runs under a wrapper that writes its exit code beside its home; it starts from a
// database an older version left, which it migrates.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  appDb,
  binary,
  closeDesktop,
  launchPlain,
  makeHome,
  programPids,
  runSql,
  startReadyDesktop,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';

/** A version 0 database: `todos` without `deleted_at`, `images` without `data` and `thumb`. */
const olderDatabase = `
CREATE TABLE lists (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
CREATE TABLE todos (id INTEGER PRIMARY KEY AUTOINCREMENT, list_id INTEGER NOT NULL REFERENCES lists(id) ON DELETE CASCADE,
  parent_id INTEGER REFERENCES todos(id), title TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', due_at TEXT,
  repeat_rule TEXT, flagged INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 0,
  completed INTEGER NOT NULL DEFAULT 0, completed_at TEXT, notified_at TEXT, sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT, todo_id INTEGER NOT NULL REFERENCES todos(id) ON DELETE CASCADE,
  file_name TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));
INSERT INTO lists (name, is_default) VALUES ('默认', 1);
INSERT INTO todos (list_id, title) VALUES (1, 'from before');
`;

/** Never ends on its own: stopped by the CPU budget (a minute) or by closing. */
const endless = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT max(i) AS a FROM n';

type Answer = { ok: true; value: unknown } | { ok: false; error: string; kind?: string };

let home: DesktopHome;
let app: DesktopSession;
let exitCodeFile: string;

beforeAll(async () => {
  home = makeHome();
  mkdirSync(home.dataDir, { recursive: true });
  execFileSync('sqlite3', [path.join(home.dataDir, 'brisklist.db'), olderDatabase]);
  // The driver starts the wrapper; the wrapper starts the program and notes how it ended.
  exitCodeFile = path.join(home.root, 'exit-code');
  const wrapper = path.join(home.root, 'brisklist-wrapper');
  writeFileSync(wrapper, `#!/bin/sh\n"${binary}" "$@"\necho $? > "${exitCodeFile}"\n`);
  chmodSync(wrapper, 0o755);
  app = await startReadyDesktop({ home, binary: wrapper });
});

afterAll(async () => {
  await closeDesktop(app);
});

/**
 * Posts a request's text as it stands, past the bridge's own JSON writer (and its
 * fetching of long replies): a long one through the bridge's channel, as the bridge
 * sends it, since a script message takes a text of at most 256 Ki characters.
 */
function post(text: string): Promise<Answer> {
  return app.executeAsync<Answer>(
    `const [text, done] = arguments;
     const send = text.length <= 262144 ? Promise.resolve(text)
       : fetch('brisklist://app/__bridge__/request', { method: 'POST', body: text }).then((r) => r.text()).then((id) => ({ request: id }));
     send.then((message) => window.webkit.messageHandlers.brisklist.postMessage(message)).then(
       (value) => done({ ok: true, value: typeof value === 'string' ? JSON.parse(value) : value }),
       (e) => { const a = JSON.parse(e.message); done({ ok: false, error: a.message, kind: a.kind }); });`,
    text,
  );
}

/** The answers of several SQL calls sent at once. */
function sqlAll(calls: Array<[string, string, unknown[]]>): Promise<Answer[]> {
  return app.executeAsync<Answer[]>(
    `const [calls, db, done] = arguments;
     Promise.all(calls.map(([cmd, query, values]) =>
       window.__BRISKLIST_IPC__.invoke('plugin:sql|' + cmd, { db, query, values }).then(
         (value) => ({ ok: true, value }), (e) => ({ ok: false, error: String(e.message) })))).then(done);`,
    calls,
    appDb,
  );
}

/** The program's CPU time so far, in seconds (its own process, every thread). */
function cpuSeconds(pid: number): number {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

describe('a hostile page', () => {
  it('left the database of an older version migrated', async () => {
    const columns = await runSql<Array<{ name: string }>>(
      app,
      'select',
      "SELECT name FROM pragma_table_info('todos') UNION ALL SELECT name FROM pragma_table_info('images')",
    );
    expect(columns.map((c) => c.name)).toEqual(expect.arrayContaining(['deleted_at', 'data', 'thumb']));
    expect(await runSql(app, 'select', 'PRAGMA user_version')).toEqual([{ user_version: 2 }]);
  });

  it('is refused a request nested 140,000 levels deep, and the program answers on', async () => {
    const deep = '['.repeat(140000) + ']'.repeat(140000);
    const answers = [
      await post(`{"cmd":"plugin:event|emit","args":{"event":"x","payload":${deep}}}`),
      await post(`{"cmd":"plugin:sql|execute","args":{"db":"${appDb}","query":"SELECT ?","values":${deep}}}`),
    ];
    for (const answer of answers) {
      expect(answer).toMatchObject({ ok: false, kind: 'InvalidRequest', error: 'invalid request: nested deeper than 64 levels' });
    }
    expect(await app.invoke('plugin:app|name')).toEqual({ ok: true, value: 'brisklist' });
  });

  it('has every statement end with an answer, and changes neither the transactions nor the schema', async () => {
    const cases: Array<[string, string]> = [
      ['SELECT 1;\u0000', 'the SQL text holds a NUL byte'],
      ["SELECT instr(printf('%.*c', 8000000, 'a'), printf('%.*c', 4000, 'a') || 'b') AS a", 'string or blob too big'],
      [
        "SELECT printf('%.*c', 8000000, 'a') LIKE '%' || printf('%.*c', 1000, 'a') || 'b' AS a",
        'LIKE or GLOB pattern too complex',
      ],
      ['BEGIN', 'not authorized'],
      ['SAVEPOINT s', 'not authorized'],
      ['ALTER TABLE todos ADD COLUMN planted TEXT GENERATED ALWAYS AS (json(title)) VIRTUAL', 'not authorized'],
      ["CREATE INDEX planted ON todos(json_extract(note, '$'))", 'not authorized'],
      ['DROP INDEX idx_todos_due', 'not authorized'],
    ];
    const answers = await sqlAll(cases.map(([query]) => ['execute', query, []]));
    expect(answers).toEqual(cases.map(([, error]) => ({ ok: false, error })));
    // Writes answered as done stay: no connection went back inside a transaction.
    const inserts = await sqlAll(
      Array.from({ length: 12 }, (_, i): [string, string, unknown[]] => [
        'execute',
        'INSERT INTO tags (name) VALUES (?)',
        [`hostile ${i}`],
      ]),
    );
    expect(inserts.every((a) => a.ok)).toBe(true);
    expect(await runSql(app, 'select', "SELECT count(*) AS n FROM tags WHERE name LIKE 'hostile %'")).toEqual([{ n: 12 }]);
  });

  it('is refused an event past its size and databases past a few, and the program answers on', async () => {
    const big = await app.invoke('plugin:event|emit', { event: 'x', payload: 'x'.repeat(2 * 1024 * 1024) });
    expect(big).toMatchObject({ ok: false });
    expect(big.ok ? '' : big.error).toMatch(/^invalid args `payload` for command `plugin:event\|emit`/);
    const loads = await app.executeAsync<Answer[]>(
      `const done = arguments[0];
       Promise.all(Array.from({ length: 20 }, (_, i) =>
         window.__BRISKLIST_IPC__.invoke('plugin:sql|load', { db: 'sqlite:hostile-' + i + '.db' }).then(
           (value) => ({ ok: true, value }), (e) => ({ ok: false, error: String(e.message) })))).then(done);`,
    );
    expect(loads.filter((a) => a.ok).length).toBeLessThan(8);
    expect(loads.filter((a) => !a.ok)[0]).toEqual({ ok: false, error: 'too many databases loaded: at most 8 at once' });
    expect(await runSql(app, 'select', 'SELECT 1 AS a')).toEqual([{ a: 1 }]);
  });

  it('is refused large replies it never fetches once they would pass what the program keeps', async () => {
    // About 99 MB each, past the size that goes to the page in one piece.
    const query =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT printf('%.*c', 33000000, 'a') AS t FROM n";
    const said: string[] = [];
    for (let i = 0; i < 3; i++) {
      const answer = await post(JSON.stringify({ cmd: 'plugin:sql|select', args: { db: appDb, query, values: [] } }));
      // A kept reply is named to the page by a marker, {reply, parts}.
      said.push(answer.ok ? (typeof answer.value === 'object' ? 'kept' : 'whole') : answer.error);
    }
    expect(said).toEqual(['kept', 'kept', 'the replies waiting to be fetched would pass 268435456 bytes']);
    expect(await runSql(app, 'select', 'SELECT 1 AS a')).toEqual([{ a: 1 }]);
  });

  it('cannot make a window larger than the screen, which would end the page', async () => {
    await app.execute('window.__beforeResize = true; return true;');
    const resized = await app.invoke('plugin:window|set_size', {
      label: 'main',
      value: { type: 'Physical', width: 30000, height: 30000 },
    });
    expect(resized).toEqual({ ok: true, value: null });
    const size = await waitFor('the window resized', async () => {
      const s = await app.invoke<{ width: number; height: number }>('plugin:window|inner_size', { label: 'main' });
      return s.ok && s.value.width > 1200 ? s.value : undefined;
    });
    expect(size.width).toBeLessThanOrEqual(1920);
    expect(size.height).toBeLessThanOrEqual(1080);
    // The same page, still running: its web process did not end.
    expect(await app.execute<boolean>('return window.__beforeResize === true')).toBe(true);
  });

  it('answers backup files while slow WebDAV servers hold transfers', async () => {
    // Takes every request and never answers, as a server that has stalled.
    const sockets: net.Socket[] = [];
    const silent = net.createServer((socket) => sockets.push(socket));
    await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', () => resolve()));
    const port = (silent.address() as net.AddressInfo).port;
    try {
      const file = path.join(home.root, 'small.json');
      writeFileSync(file, '{"small":true}');
      // More transfers than the machine has cores: the shared pool has one thread a core.
      await app.execute(
        `const [port] = arguments;
         for (let i = 0; i < 24; i++) {
           window.__BRISKLIST_IPC__.invoke('webdav_download', { base: 'http://127.0.0.1:' + port + '/dav', username: 'u',
             password: 'p', file: 'b.json' }).catch(() => {});
         }
         return true;`,
        port,
      );
      await waitFor('transfers to reach the server', () => sockets.length > 0);
      expect(await app.invoke('backup_read_file', { path: file })).toEqual({ ok: true, value: '{"small":true}' });
    } finally {
      for (const socket of sockets) socket.destroy();
      silent.close();
    }
  });

  it('quits with code 0 while its statements run, and a launch then starts', async () => {
    const [pid] = programPids(home);
    const before = cpuSeconds(pid);
    await app.execute(
      `const [db, query] = arguments;
       for (let i = 0; i < 8; i++) window.__BRISKLIST_IPC__.invoke('plugin:sql|select', { db, query, values: [] }).catch(() => {});
       return true;`,
      appDb,
      endless,
    );
    // Four connections at work: the program's CPU time grows several seconds a second.
    await waitFor('the statements to run', () => cpuSeconds(pid) - before > 2);
    process.kill(pid, 'SIGTERM');
    // Far within the statements' budget of a minute each.
    await waitFor('the program to end', () => existsSync(exitCodeFile) && programPids(home).length === 0, 20000);
    expect(readFileSync(exitCodeFile, 'utf8').trim()).toBe('0');

    const relaunched = launchPlain(home, [], 60000);
    const [launch] = await waitFor('the launch to run', () => {
      const pids = programPids(home);
      return pids.length === 1 ? pids : false;
    });
    await waitFor('the launch to show its main window', () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(launch)], { encoding: 'utf8' }).trim() !== '';
      } catch {
        return false;
      }
    });
    process.kill(launch, 'SIGTERM');
    expect(await relaunched).toBe(0);
  });
});
