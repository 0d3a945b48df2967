// Drives the real desktop program under WebKitWebDriver (Debian's webkit2gtk-driver).
// Every program runs with a home of its own (HOME and the XDG folders in a temp
// folder), so its database, web storage, window state and single-instance socket
// start empty and never touch the user's. Needs DISPLAY and a session bus, which
// every test file gets of its own (desktopEnvironment.ts).
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { conditionWaitMs } from '../limits';

export const repoRoot = path.resolve(import.meta.dirname, '../..');
export const binary = path.resolve(process.env.BRISKLIST_BINARY ?? path.join(repoRoot, 'build/brisklist'));

export interface DesktopHome {
  root: string;
  env: NodeJS.ProcessEnv;
  /** The app data folder: database, window state. */
  dataDir: string;
  remove(): void;
}

export function makeHome(): DesktopHome {
  const base = process.env.BRISKLIST_DESKTOP_TMP ?? tmpdir();
  const root = mkdtempSync(path.join(base, 'home-'));
  const dirs = {
    XDG_DATA_HOME: path.join(root, '.local/share'),
    XDG_CONFIG_HOME: path.join(root, '.config'),
    XDG_CACHE_HOME: path.join(root, '.cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: root, ...dirs, NO_AT_BRIDGE: '1', GDK_BACKEND: 'x11' };
  return {
    root,
    env,
    dataDir: path.join(dirs.XDG_DATA_HOME, 'com.brisklist.desktop'),
    // The web processes may still be writing caches for a moment after the program ended.
    // A folder left behind in /tmp is harmless; a test must not fail over its cleanup.
    remove: () => {
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch {
        // still in use by a web process that has not quite ended
      }
    },
  };
}

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Removes a test home once the program's web processes have let go of it. */
export async function removeHome(home: DesktopHome): Promise<void> {
  for (let attempt = 0; ; attempt++) {
    try {
      home.remove();
      return;
    } catch (error) {
      if (attempt >= 30) throw error;
      await sleep(100);
    }
  }
}

/** Polls `probe` until it yields something other than undefined/false, or fails after `timeoutMs`. */
export async function waitFor<T>(
  what: string,
  probe: () => T | Promise<T>,
  timeoutMs = conditionWaitMs,
): Promise<Exclude<T, false | undefined>> {
  const deadline = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value as Exclude<T, false | undefined>;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ''}`);
    await sleep(100);
  }
}

/** The web processes that run with this home (one per page). */
export function webProcesses(root: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0].endsWith('/WebKitWebProcess')) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${root}`)) pids.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return pids;
}

/** Process ids of the program running with this home. */
export function programPids(home: DesktopHome): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.includes(`HOME=${home.root}`)) pids.push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  return pids;
}

export type InvokeResult<T> = { ok: true; value: T } | { ok: false; error: string };

export interface DesktopSession {
  home: DesktopHome;
  /** Runs a script in the current window's page (WebDriver execute, sync). */
  execute<T>(script: string, ...args: unknown[]): Promise<T>;
  /** Runs a script whose last argument is the callback to call with the result. */
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T>;
  /** Calls a command through the page's bridge object, as the pages do. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<InvokeResult<T>>;
  url(): Promise<string>;
  navigate(url: string): Promise<void>;
  windowHandles(): Promise<string[]>;
  switchToWindow(handle: string): Promise<void>;
  /** Waits until the main page has its bridge object and its store is ready (or its start failed). */
  pageReady(): Promise<void>;
  /** Ends the session; the program then exits through its normal exit path. */
  close(): Promise<void>;
}

/** Types into a React input as the user would, so its change handler runs. */
export function fillInput(app: DesktopSession, selector: string, typed: string): Promise<void> {
  return app.execute<void>(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    selector,
    typed,
  );
}

/** Switches the session to the window whose page has this label. */
export async function switchToPage(app: DesktopSession, label: string): Promise<void> {
  await waitFor(`the ${label} window`, async () => {
    for (const handle of await app.windowHandles()) {
      await app.switchToWindow(handle);
      const found = await app
        .execute<string | null>('return window.__BRISKLIST_IPC__ ? window.__BRISKLIST_IPC__.label : null')
        .catch(() => null);
      if (found === label) return true;
    }
    return false;
  });
}

/**
 * Waits until both pages have started: the main page shows its body and the quick
 * panel has docked with its data loaded. A test that times pointer gestures starts
 * after that, not while the pages still load on a busy machine.
 */
export async function pagesSettled(app: DesktopSession): Promise<void> {
  await switchToPage(app, 'drawer');
  await waitFor('the docked quick panel', () =>
    app.execute<boolean>(
      "return document.documentElement.getAttribute('data-drawer-state') === 'collapsed' && !!document.querySelector('[data-drawer-quick]')",
    ),
  );
  await switchToPage(app, 'main');
  await waitFor('the main page', () => app.execute<boolean>("return !!document.querySelector('[data-main-body]')"));
}

/**
 * Reloads the main page and waits until the new page is ready. A script sent right
 * after `location.reload()` may still run in the old document (WebKitWebDriver
 * answered from it after 5 of 10 reloads on a loaded machine): a wait that finds
 * an element there is over before the new page has even begun.
 */
export async function reloadMain(app: DesktopSession): Promise<void> {
  await app.execute('window.__beforeReload = true; location.reload();');
  await waitFor('the reloaded page', () => app.execute<boolean>('return !window.__beforeReload'));
  await app.pageReady();
}

export interface StartOptions {
  home?: DesktopHome;
  args?: string[];
  /** Another copy of the program (the updater tests replace theirs). */
  binary?: string;
}

/** A started program whose main page is ready for the test to drive. */
export async function startReadyDesktop(options: StartOptions = {}): Promise<DesktopSession> {
  const app = await startDesktop(options);
  // The driver's session begins in the main window as a rule, but a session that asks
  // while the program is still making its windows can begin in the quick panel's.
  await switchToPage(app, 'main');
  await app.pageReady();
  return app;
}

/** Ends a program started for a test and removes its home. */
export async function closeDesktop(app: DesktopSession): Promise<void> {
  await app.close();
  await removeHome(app.home);
}

export async function startDesktop(options: StartOptions = {}): Promise<DesktopSession> {
  const home = options.home ?? makeHome();
  const port = await freePort();
  const driver: ChildProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: home.env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driver.stderr?.on('data', (chunk: Buffer) => {
    driverLog += chunk.toString();
  });
  const base = `http://127.0.0.1:${port}`;

  async function request<T>(method: string, route: string, body?: unknown, timeoutMs = 120000): Promise<T> {
    const response = await fetch(base + route, {
      method,
      signal: AbortSignal.timeout(timeoutMs),
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) {
      // The driver's own words on an "unknown error" are on its stderr, not in the answer.
      const said = driverLog.trim().split('\n').slice(-5).join('\n');
      throw new Error(
        `${method} ${route}: ${json.value?.error ?? response.status} ${json.value?.message ?? ''}` +
          (said ? `\n(WebKitWebDriver said: ${said})` : ''),
      );
    }
    return json.value;
  }

  await waitFor('WebKitWebDriver', async () => (await fetch(`${base}/status`)).ok);
  const created = await request<{ sessionId: string }>('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: options.binary ?? binary, args: ['--automation', ...(options.args ?? [])] },
      },
    },
  }).catch((error: unknown) => {
    driver.kill();
    throw new Error(`${String(error)}\n${driverLog}`);
  });
  const s = `/session/${created.sessionId}`;
  await request('POST', `${s}/timeouts`, { script: 60000 });

  const session: DesktopSession = {
    home,
    execute: (script, ...args) => request('POST', `${s}/execute/sync`, { script, args }),
    executeAsync: (script, ...args) => request('POST', `${s}/execute/async`, { script, args }),
    invoke<T>(cmd: string, args: Record<string, unknown> = {}) {
      return session.executeAsync<InvokeResult<T>>(
        `const [cmd, args, done] = arguments;
         window.__BRISKLIST_IPC__.invoke(cmd, args).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error: String(error && error.message) }));`,
        cmd,
        args,
      );
    },
    url: () => request<string>('GET', `${s}/url`),
    navigate: (url) => request('POST', `${s}/url`, { url }),
    windowHandles: () => request<string[]>('GET', `${s}/window/handles`),
    switchToWindow: (handle) => request('POST', `${s}/window`, { handle }),
    async pageReady() {
      // Ready means the store is ready: its body shows once the default list exists and
      // the data is loaded (or the start failed and says why). The screen shown while
      // the database opens is not ready: a test that wrote then would race the seeding.
      await waitFor('the main page', () =>
        session.execute<boolean>(
          "return document.readyState === 'complete' && !!window.__BRISKLIST_IPC__ && location.protocol === 'brisklist:' && !!document.querySelector('[data-main-body], [data-init-error]')",
        ),
      );
    },
    async close() {
      // A session whose program already ended may never answer.
      await request('DELETE', s, undefined, 5000).catch(() => undefined);
      const ended = await waitFor('the program to end', () => programPids(home).length === 0, 15000).then(
        () => true,
        () => false,
      );
      // A program that would not end must not outlive the test and hold its home.
      if (!ended) {
        for (const pid of programPids(home)) {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // ended meanwhile
          }
        }
      }
      driver.kill();
      await new Promise<void>((resolve) => {
        if (driver.exitCode !== null || driver.signalCode !== null) resolve();
        else driver.once('exit', () => resolve());
      });
    },
  };
  return session;
}

/**
 * Starts the program directly (no driver) with a home, and resolves with its exit
 * code. A program that does not end in time is killed, and the error carries the
 * last of what it wrote to stderr and its start-up milestones.
 */
export function launchPlain(home: DesktopHome, args: string[] = [], timeoutMs = 20000): Promise<number | null> {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, {
      env: { ...home.env, BRISKLIST_TRACE_START: '1' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let said = '';
    child.stderr?.on('data', (chunk: Buffer) => {
      said = (said + chunk.toString()).slice(-4000);
    });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the program did not end within ${timeoutMs} ms; it said:\n${said.trim()}`));
    }, timeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

/** The program's own database, as the pages open it. */
export const appDb = 'sqlite:brisklist.db';

/**
 * Runs a statement on the program's database through the page's bridge, as the pages
 * do (for setting up data and reading it back): the rows of a select, the outcome of
 * an execute. A refused statement fails the test with the database's words.
 */
export async function runSql<T>(
  app: DesktopSession,
  cmd: 'select' | 'execute',
  query: string,
  values: unknown[] = [],
): Promise<T> {
  const loaded = await app.invoke('plugin:sql|load', { db: appDb });
  if (!loaded.ok) throw new Error(`the database did not open: ${loaded.error}`);
  const result = await app.invoke<T>(`plugin:sql|${cmd}`, { db: appDb, query, values });
  if (!result.ok) throw new Error(result.error);
  return result.value;
}
