// The real program end to end: embedded pages under the security policy, the
// bridge's answers, events, the database file, persistence and the single instance.
import { execFileSync, spawnSync } from 'node:child_process';
import { chownSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { hostname } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  binary,
  closeDesktop,
  launchPlain,
  makeHome,
  pagesSettled,
  programPids,
  startDesktop,
  startReadyDesktop,
  waitFor,
  type DesktopSession,
} from './harness';

function sqlite(db: string, sql: string): string {
  return execFileSync('sqlite3', [db, sql], { encoding: 'utf8' }).trim();
}

describe('the main window of a first start', () => {
  let app: DesktopSession;
  beforeAll(async () => {
    app = await startReadyDesktop();
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  it('serves the page from the embedded assets, with its scripts running', async () => {
    expect(await app.url()).toBe('brisklist://app/index.html');
    const page = await waitFor('the page to mount', () =>
      app.execute<{ title: string; label: string; mounted: boolean } | false>(
        `const root = document.getElementById('root');
         return root && root.childElementCount > 0
           ? { title: document.title, label: window.__BRISKLIST_IPC__.label, mounted: true } : false;`,
      ),
    );
    expect(page).toEqual({ title: '素笺 · 待办', label: 'main', mounted: true });
    // The bridge object cannot be replaced by page code.
    const replaced = await app.execute<boolean>(
      `try { window.__BRISKLIST_IPC__ = {}; } catch (e) {}
       return typeof window.__BRISKLIST_IPC__.invoke !== 'function';`,
    );
    expect(replaced).toBe(false);
  });

  it('answers its own origin by the fallback order, with types and the policy in the headers', async () => {
    const answers = await app.executeAsync<Record<string, { type: string | null; csp: string | null; text: string }>>(
      `const done = arguments[0];
       (async () => {
         const out = {};
         for (const p of ['/index.html', '/index.html?view=drawer', '/', '/nope', '/theme-init.js']) {
           const r = await fetch(p);
           out[p] = { type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'), text: await r.text() };
         }
         done(out);
       })();`,
    );
    const page = answers['/index.html'];
    expect(page.type).toBe('text/html; charset=utf-8');
    for (const p of ['/index.html?view=drawer', '/', '/nope']) expect(answers[p].text, p).toBe(page.text);
    expect(answers['/theme-init.js'].type).toBe('text/javascript; charset=utf-8');
    expect(answers['/theme-init.js'].csp).toBeNull();
    const scriptSrc = page.csp?.split('; ').find((d) => d.startsWith('script-src')) ?? '';
    const hashes = scriptSrc.split(' ').filter((t) => t.startsWith("'sha256-"));
    const scripts = page.text.match(/src="[^"]+\.js"/g) ?? [];
    expect(hashes.length).toBeGreaterThanOrEqual(scripts.length);
    expect(hashes.every((h) => h.length === 53)).toBe(true);
  });

  it('lets the pages create brisklist.db in the app data folder', async () => {
    const db = path.join(app.home.dataDir, 'brisklist.db');
    await waitFor('the schema', () => existsSync(db) && sqlite(db, 'PRAGMA user_version') === '2');
    expect(sqlite(db, 'PRAGMA journal_mode')).toBe('wal');
    const tables = sqlite(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    expect(tables.split('\n')).toEqual(['images', 'lists', 'tags', 'todo_tags', 'todos']);
  });

  it('blocks an inline script but runs the page', async () => {
    const outcome = await app.executeAsync<{ ran: boolean; violated: boolean }>(
      `const done = arguments[0];
       let violated = false;
       document.addEventListener('securitypolicyviolation', () => { violated = true; });
       const s = document.createElement('script');
       s.textContent = 'window.__inlineRan = true;';
       document.head.appendChild(s);
       setTimeout(() => done({ ran: window.__inlineRan === true, violated }), 300);`,
    );
    expect(outcome).toEqual({ ran: false, violated: true });
  });

  it('answers commands with the protocol texts', async () => {
    const cases: Array<[string, Record<string, unknown>, { ok: boolean; value?: unknown; error?: string }]> = [
      ['plugin:app|version', {}, { ok: true, value: '0.2.0' }],
      ['plugin:app|identifier', {}, { ok: true, value: 'com.brisklist.desktop' }],
      ['plugin:process|exit', { code: 0 }, { ok: false, error: 'plugin:process|exit not allowed on window "main"' }],
      [
        'plugin:window|set_always_on_top',
        { label: 'main', value: true },
        { ok: false, error: 'plugin:window|set_always_on_top not allowed on window "main"' },
      ],
      ['plugin:menu|new', {}, { ok: false, error: 'plugin:menu|new is not supported on this platform' }],
      ['no_such_command', {}, { ok: false, error: 'command no_such_command not found' }],
      ['plugin:sql|load', {}, { ok: false, error: 'invalid args `db` for command `plugin:sql|load`: missing required key db' }],
      ['plugin:path|join', { paths: ['a', 'b.json'] }, { ok: true, value: 'a/b.json' }],
    ];
    for (const [cmd, args, expected] of cases) {
      const result = await app.invoke(cmd, args);
      expect(result, cmd).toEqual(expected);
    }
    const dataDir = await app.invoke<string>('plugin:path|resolve_directory', { directory: 'AppData' });
    expect(dataDir).toEqual({ ok: true, value: app.home.dataDir });
  });

  it('refuses a request it cannot read by a kind of its own, whatever the text', async () => {
    // The shell reads a request as UTF-8 JSON. A lone UTF-16 surrogate has no form
    // there: JSON.stringify writes it as an escape that the shell cannot take, and a
    // text posted with the raw surrogate reaches the shell (WebKitGTK 2.50) cut off
    // where it stood. The pages send every text well-formed (pages/shell/core.ts).
    const answers = await app.executeAsync<string[]>(
      `const done = arguments[0];
       const post = (text) => window.webkit.messageHandlers.brisklist.postMessage(text).then(
         () => 'answered', (e) => JSON.parse(e.message).kind);
       Promise.all([
         post('not json'),
         post(JSON.stringify({ cmd: 'plugin:app|name', args: { x: 'a\\ud800' } })),
         post('{"cmd":"plugin:app|name","args":{"x":"a\\ud800"}}'),
         post(JSON.stringify({ cmd: 'plugin:app|name', args: { x: 'a\\ufffd' } })),
       ]).then(done);`,
    );
    expect(answers).toEqual(['InvalidRequest', 'InvalidRequest', 'InvalidRequest', 'answered']);
  });

  it('runs SQL on the real file, refusing names outside the data folder', async () => {
    const escape = await app.invoke('plugin:sql|load', { db: 'sqlite:../escape.db' });
    expect(escape.ok).toBe(false);
    expect(existsSync(path.join(app.home.dataDir, '..', 'escape.db'))).toBe(false);
    expect(await app.invoke('plugin:sql|load', { db: 'sqlite:brisklist.db' })).toEqual({
      ok: true,
      value: 'sqlite:brisklist.db',
    });
    const rows = await app.invoke('plugin:sql|select', {
      db: 'sqlite:brisklist.db',
      query: 'SELECT ? AS n, ? AS t, NULL AS z',
      values: [42, '素笺'],
    });
    expect(rows).toEqual({ ok: true, value: [{ n: 42, t: '素笺', z: null }] });
    const fk = await app.invoke('plugin:sql|execute', {
      db: 'sqlite:brisklist.db',
      query: 'INSERT INTO todos (list_id, title) VALUES (?, ?)',
      values: [987654, 'x'],
    });
    expect(fk).toEqual({ ok: false, error: 'FOREIGN KEY constraint failed' });
    // The program's own length limit, 32 MiB, just above the largest image row.
    const limit = 32 * 1024 * 1024;
    const lengths = await Promise.all(
      [limit, limit + 1].map((n) =>
        app.invoke('plugin:sql|select', { db: 'sqlite:brisklist.db', query: 'SELECT length(zeroblob(?)) AS n', values: [n] }),
      ),
    );
    expect(lengths).toEqual([
      { ok: true, value: [{ n: limit }] },
      { ok: false, error: 'string or blob too big' },
    ]);
    // A refusal reaches the page as the shell's text, with its kind beside it.
    const ended = await app.executeAsync<{ message: string; kind: unknown } | null>(
      `const done = arguments[0];
       window.__BRISKLIST_IPC__.invoke('plugin:sql|rollback', { db: 'sqlite:brisklist.db', tx: 987654 }).then(
         () => done(null),
         (e) => done({ message: e.message, kind: e.kind }));`,
    );
    expect(ended).toEqual({ message: 'transaction 987654 is not open', kind: 'Ended' });
  });

  it("runs a page's requests in the order sent, when a large one is read off the main thread", async () => {
    // The insert's text (2 MiB) is read on another thread; the select and the
    // rollback sent right after it must not run before it.
    const answers = await app.executeAsync<unknown[]>(
      `const done = arguments[0];
       const ipc = window.__BRISKLIST_IPC__;
       const db = 'sqlite:brisklist.db';
       (async () => {
         await ipc.invoke('plugin:sql|load', { db });
         const tx = await ipc.invoke('plugin:sql|begin', { db });
         const run = (cmd, query, values = []) => ipc.invoke('plugin:sql|' + cmd, { db, tx, query, values }).catch((e) => e.message);
         done(await Promise.all([
           run('execute', 'INSERT INTO tags (name) VALUES (?)', ['x'.repeat(2 * 1024 * 1024)]),
           run('select', 'SELECT count(*) AS n, max(length(name)) AS len FROM tags WHERE length(name) > 1000'),
           ipc.invoke('plugin:sql|rollback', { db, tx }).then(() => 'rolled back', (e) => e.message),
         ]));
       })();`,
    );
    expect(answers.slice(1)).toEqual([[{ n: 1, len: 2 * 1024 * 1024 }], 'rolled back']);
  });

  it('delivers events to listeners and holds them for pages that listen later', async () => {
    const got = await app.executeAsync<unknown[]>(
      `const done = arguments[0];
       const ipc = window.__BRISKLIST_IPC__;
       const seen = [];
       window.addEventListener('brisklist:ipc', (e) => {
         if (e.detail.event.startsWith('t-')) seen.push([e.detail.event, e.detail.payload]);
         if (seen.length === 3) done(seen);
       });
       (async () => {
         await ipc.invoke('plugin:event|emit_to', { target: 'main', event: 't-early', payload: { n: 1 } });
         await ipc.invoke('plugin:event|listen', { event: 't-now', handler: 901 });
         await ipc.invoke('plugin:event|emit', { event: 't-now', payload: '</script>"\\u2028' });
         await ipc.invoke('plugin:event|listen', { event: 't-early', handler: 902 });
         await ipc.invoke('plugin:event|emit_to', { target: 'main', event: 't-now', payload: null });
       })();`,
    );
    expect(got).toContainEqual(['t-now', '</script>"\u2028']);
    expect(got).toContainEqual(['t-early', { n: 1 }]);
    expect(got).toContainEqual(['t-now', null]);
  });

  it('opens 1200 x 800, keeps the minimum size and reports monitors in pixels', async () => {
    const size = await app.invoke<{ width: number; height: number }>('plugin:window|outer_size', { label: 'main' });
    expect(size).toEqual({ ok: true, value: { width: 1200, height: 800 } });
    expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true });
    await app.invoke('plugin:window|set_size', { label: 'main', value: { type: 'Physical', width: 200, height: 200 } });
    const small = await waitFor('the resize', async () => {
      const r = await app.invoke<{ width: number; height: number }>('plugin:window|inner_size', { label: 'main' });
      return r.ok && r.value.width !== 1200 ? r.value : undefined;
    });
    expect(small).toEqual({ width: 460, height: 600 });
    const monitor = await app.invoke('plugin:window|current_monitor', { label: 'main' });
    expect(monitor).toMatchObject({
      ok: true,
      value: { size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1 },
    });
  });

  it('refuses to navigate to another origin, so no foreign page reaches the bridge', async () => {
    let requests = 0;
    const server: Server = createServer((_req, res) => {
      requests += 1;
      res.setHeader('content-type', 'text/html');
      res.end(
        '<script>window.webkit.messageHandlers.brisklist.postMessage(JSON.stringify({cmd:"plugin:sql|load",args:{db:"sqlite:x.db"}}))</script>',
      );
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
    const address = server.address();
    const port = typeof address === 'object' && address ? address.port : 0;
    const handles = (await app.windowHandles()).length;
    try {
      // Both a navigation and a new window, started by the page itself.
      await app.execute(`window.open('http://127.0.0.1:${port}/popup'); location.href = 'http://127.0.0.1:${port}/';`);
      await new Promise((r) => setTimeout(r, 1000));
      expect(await app.url()).toMatch(/^brisklist:\/\/app\//);
      expect(requests).toBe(0);
      expect(await app.windowHandles()).toHaveLength(handles);
      expect(existsSync(path.join(app.home.dataDir, 'x.db'))).toBe(false);
    } finally {
      server.close();
    }
  });

  it('hands a second launch over: it exits 0 and one program remains', async () => {
    expect(programPids(app.home)).toHaveLength(1);
    expect(await launchPlain(app.home)).toBe(0);
    expect(programPids(app.home)).toHaveLength(1);
    expect(await app.invoke('plugin:app|name')).toEqual({ ok: true, value: 'brisklist' });
  });
});

describe('a start without XDG_RUNTIME_DIR', () => {
  const uid = process.getuid?.() ?? -1;
  // Making a folder another user's needs root, which the tests run as.
  it.skipIf(uid !== 0)('is not stopped by another user who took the temporary folder first', async () => {
    const home = makeHome();
    delete home.env.XDG_RUNTIME_DIR;
    home.env.TMPDIR = path.join(home.root, 'tmp');
    // Where the single-instance folder used to be, made first by another user.
    const taken = path.join(home.env.TMPDIR, `com.brisklist.desktop-${uid}`);
    mkdirSync(taken, { recursive: true, mode: 0o700 });
    chownSync(taken, 65534, 65534);
    const app = await startReadyDesktop({ home });
    try {
      expect(await launchPlain(home)).toBe(0);
      expect(programPids(home)).toHaveLength(1);
      expect(await app.invoke('plugin:app|name')).toEqual({ ok: true, value: 'brisklist' });
      const folders = readdirSync(path.join(home.root, '.cache')).filter((name) => name.includes('-instance-'));
      expect(folders).toHaveLength(1);
      expect(statSync(path.join(home.root, '.cache', folders[0])).mode & 0o777).toBe(0o700);
    } finally {
      await closeDesktop(app);
    }
  });

  it.skipIf(uid !== 0)('says why neither folder would do when the cache folder cannot hold it either', () => {
    const home = makeHome();
    try {
      delete home.env.XDG_RUNTIME_DIR;
      home.env.TMPDIR = path.join(home.root, 'tmp');
      const taken = path.join(home.env.TMPDIR, `com.brisklist.desktop-${uid}`);
      mkdirSync(taken, { recursive: true, mode: 0o700 });
      chownSync(taken, 65534, 65534);
      // A cache folder that is a file: no folder can be made in it.
      const cache = path.join(home.root, 'not-a-folder');
      writeFileSync(cache, '');
      home.env.XDG_CACHE_HOME = cache;
      // It ends before any window, on the error path every failed start takes.
      const run = spawnSync(binary, [], { env: home.env, encoding: 'utf8', timeout: 20000 });
      expect(run.status).toBe(101);
      const inCache = path.join(cache, `com.brisklist.desktop-instance-${hostname().replaceAll('/', '_')}`);
      expect(run.stderr.trim().split('\n').at(-1)).toBe(
        "error while running brisklist application: no single-instance folder of this user's own: " +
          `${inCache}: cannot create: Not a directory; ${taken}: owned by another user (uid 65534)`,
      );
    } finally {
      home.remove();
    }
  });
});

describe('across runs', () => {
  it('keeps local storage and the main window state, never the quick panel', async () => {
    const home = makeHome();
    try {
      const first = await startDesktop({ home });
      await first.pageReady();
      await first.execute(`localStorage.setItem('desktop-test', 'kept');`);
      await first.invoke('plugin:window|set_size', { label: 'main', value: { type: 'Logical', width: 1000, height: 700 } });
      await waitFor('the resize', async () => {
        const r = await first.invoke<{ width: number }>('plugin:window|inner_size', { label: 'main' });
        return r.ok && r.value.width === 1000;
      });
      await first.close();
      const stateFile = path.join(home.dataDir, '.window-state.json');
      const state = JSON.parse(readFileSync(stateFile, 'utf8')) as Record<
        string,
        { width: number; height: number; visible: boolean }
      >;
      expect(Object.keys(state)).toEqual(['main']);
      expect(state.main).toMatchObject({ width: 1000, height: 700, visible: true });

      const second = await startDesktop({ home });
      await second.pageReady();
      expect(await second.execute(`return localStorage.getItem('desktop-test');`)).toBe('kept');
      const size = await second.invoke('plugin:window|inner_size', { label: 'main' });
      expect(size).toEqual({ ok: true, value: { width: 1000, height: 700 } });
      await second.close();
    } finally {
      home.remove();
    }
  });

  it('saves a main window hidden at exit as hidden, with the size and place it had when shown', async () => {
    const home = makeHome();
    try {
      const app = await startDesktop({ home });
      await app.pageReady();
      await app.invoke('plugin:window|set_size', { label: 'main', value: { type: 'Logical', width: 900, height: 650 } });
      await waitFor('the resize', async () => {
        const r = await app.invoke<{ width: number }>('plugin:window|inner_size', { label: 'main' });
        return r.ok && r.value.width === 900;
      });
      const shown = await app.invoke<{ x: number; y: number }>('plugin:window|outer_position', { label: 'main' });
      expect(shown.ok).toBe(true);
      await app.invoke('plugin:window|hide', { label: 'main' });
      expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: false });
      await app.close();
      const state = JSON.parse(readFileSync(path.join(home.dataDir, '.window-state.json'), 'utf8')) as Record<
        string,
        { x: number; y: number; width: number; height: number; visible: boolean }
      >;
      expect(state.main).toMatchObject({ width: 900, height: 650, visible: false });
      if (shown.ok) expect({ x: state.main.x, y: state.main.y }).toEqual(shown.value);
    } finally {
      home.remove();
    }
  });
});

describe('the frameless main window under the pointer', () => {
  let app: DesktopSession;
  const xdotool = (...args: string[]) => execFileSync('xdotool', args);
  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
  const position = async () => {
    const r = await app.invoke<{ x: number; y: number }>('plugin:window|outer_position', { label: 'main' });
    if (!r.ok) throw new Error(r.error);
    return r.value;
  };
  const size = async () => {
    const r = await app.invoke<{ width: number; height: number }>('plugin:window|inner_size', { label: 'main' });
    if (!r.ok) throw new Error(r.error);
    return r.value;
  };
  const drag = async (from: { x: number; y: number }, by: { x: number; y: number }) => {
    xdotool('mousemove', String(from.x), String(from.y));
    await pause(150);
    xdotool('mousedown', '1');
    await pause(150);
    // A move starts once the pointer moved with the button held; the page's request
    // then reaches the shell as a command: give it time on a busy machine.
    xdotool('mousemove', String(from.x + Math.sign(by.x) * 6), String(from.y + Math.sign(by.y) * 6));
    await pause(800);
    for (let step = 1; step <= 5; step++) {
      xdotool('mousemove', String(from.x + (by.x * step) / 5), String(from.y + (by.y * step) / 5));
      await pause(60);
    }
    xdotool('mouseup', '1');
    await pause(300);
  };

  beforeAll(async () => {
    app = await startReadyDesktop();
    await pagesSettled(app);
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  it('moves by a drag region and tells the page it moved', async () => {
    await app.execute(`
      window.__shellEvents = [];
      window.addEventListener('brisklist:ipc', (e) => window.__shellEvents.push(e.detail.event));
      window.__BRISKLIST_IPC__.invoke('plugin:event|listen', { event: 'shell://moved', handler: 701 });
      const bar = document.createElement('div');
      bar.setAttribute('data-shell-drag-region', '');
      bar.style.cssText = 'position:fixed;left:300px;top:0;width:200px;height:40px;z-index:2147483647;background:#f0f';
      document.body.appendChild(bar);`);
    const before = await position();
    await drag({ x: before.x + 400, y: before.y + 20 }, { x: 120, y: 60 });
    const after = await waitFor('the move', async () => {
      const p = await position();
      return p.x !== before.x ? p : undefined;
    });
    expect(after).toEqual({ x: before.x + 120, y: before.y + 60 });
    const events = await app.execute<string[]>('return window.__shellEvents;');
    expect(events).toContain('shell://moved');
  });

  it('resizes from its lower right corner although it has no frame', async () => {
    const p = await position();
    const s = await size();
    await drag({ x: p.x + s.width - 2, y: p.y + s.height - 2 }, { x: -150, y: -100 });
    const resized = await waitFor('the resize', async () => {
      const now = await size();
      return now.width !== s.width ? now : undefined;
    });
    expect(resized).toEqual({ width: s.width - 150, height: s.height - 100 });
  });
});

describe('process restart', () => {
  // Web processes serving this home's program.
  const webProcesses = (root: string) =>
    readdirSync('/proc')
      .filter((entry) => /^\d+$/.test(entry))
      .filter((entry) => {
        try {
          return (
            readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProces') &&
            readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${root}`)
          );
        } catch {
          return false;
        }
      });

  it('runs the exit notices and starts the program again, which takes over the single instance', async () => {
    const app = await startDesktop();
    try {
      await app.pageReady();
      const [pid] = programPids(app.home);
      const before = new Set(webProcesses(app.home.root));
      const stateFile = path.join(app.home.dataDir, '.window-state.json');
      expect(existsSync(stateFile)).toBe(false);
      // Later than the script's answer: the driver loses the program when it restarts.
      await app.execute(`setTimeout(() => window.__BRISKLIST_IPC__.invoke('plugin:process|restart', {}), 200); return true;`);
      await waitFor('the exit notices', () => existsSync(stateFile));
      await waitFor('a new page', () => webProcesses(app.home.root).some((p) => !before.has(p)));
      // The successor is a process of its own, started before this one ended.
      const [successor] = await waitFor('the old run to end', () => {
        const pids = programPids(app.home);
        return pids.length === 1 && pids[0] !== pid ? pids : undefined;
      });
      // The new run owns the single instance: a further launch hands over and ends.
      expect(await launchPlain(app.home)).toBe(0);
      expect(programPids(app.home)).toEqual([successor]);
      process.kill(successor, 'SIGTERM');
    } finally {
      await app.close();
      app.home.remove();
    }
  });
});
