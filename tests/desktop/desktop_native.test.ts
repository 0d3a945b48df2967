// The native desktop half of the real program: the quick-panel window, the global
// shortcut, the window rules, the native commands and the dialog-free facilities
// (notifications, start at login), observed from the pages and from X11.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync, symlinkSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  binary,
  closeDesktop,
  launchPlain,
  makeHome,
  programPids,
  removeHome,
  sleep,
  startReadyDesktop,
  switchToPage,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';

const helperBinary = path.join(path.dirname(binary), 'desktop_x11_helper');

function x(tool: string, ...args: string[]): string {
  return execFileSync(tool, args, { encoding: 'utf8' }).trim();
}

/** Runs a helper process until `stop`; resolves once it printed "ready". */
async function startHelper(command: string, args: string[]): Promise<ChildProcess> {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise<void>((resolve, reject) => {
    let out = '';
    child.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('ready')) resolve();
    });
    child.once('exit', (code) => reject(new Error(`${command} ended early with ${code}`)));
  });
  return child;
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  child.kill('SIGTERM');
  await ended;
}

/** The visible windows of the program running with this home. */
function shownWindows(home: DesktopHome): string[] {
  return shownWindowsIfKnown(home) ?? [];
}

/**
 * The same, or null when xdotool could not tell: a window that goes while it looks
 * makes it fail with an X error, which is not "nothing shown".
 */
function shownWindowsIfKnown(home: DesktopHome): string[] | null {
  const found: string[] = [];
  for (const pid of programPids(home)) {
    const run = spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' });
    // xdotool ends with 1 and says nothing when nothing matches.
    if (run.status !== 0 && (run.status !== 1 || run.stderr.trim() !== '')) return null;
    found.push(...run.stdout.split('\n').filter(Boolean));
  }
  return found;
}

/** Makes the current page record the given native events. */
async function record(app: DesktopSession, events: string[]): Promise<void> {
  const outcome = await app.executeAsync<true | string>(
    `const [events, done] = arguments;
     window.__seen = window.__seen || [];
     if (!window.__recording) {
       window.__recording = true;
       window.addEventListener('brisklist:ipc', (e) => window.__seen.push(e.detail));
     }
     Promise.all(events.map((event, i) =>
       window.__BRISKLIST_IPC__.invoke('plugin:event|listen', { event, handler: 90000 + i })))
       .then(() => done(true), (e) => done(String(e)));`,
    events,
  );
  expect(outcome).toBe(true);
}

async function seen(app: DesktopSession, event: string): Promise<unknown[]> {
  return app.execute<unknown[]>(
    'return (window.__seen || []).filter((d) => d.event === arguments[0]).map((d) => d.payload)',
    event,
  );
}

// The tray icon sits at the left end of the helper's tray, at 0,0 of the screen.
const clickIcon = (button: number) => x('xdotool', 'mousemove', '12', '12', 'click', String(button));
/** Clicks the n-th of the three items of the open tray menu. */
async function clickMenuItem(n: number): Promise<void> {
  const menu = await waitFor('the tray menu', () =>
    x('xdotool', 'search', '--onlyvisible', '--class', 'brisklist')
      .split('\n')
      .find((id) => x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE').includes('_NET_WM_WINDOW_TYPE_POPUP_MENU')),
  );
  const info = x('xwininfo', '-id', menu);
  const read = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  const [left, top, width, height] = ['Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height'].map(read);
  const row = height / 3;
  x('xdotool', 'mousemove', String(Math.round(left + width / 2)), String(Math.round(top + row * (n - 0.5))), 'click', '1');
}

async function iconShown(): Promise<boolean> {
  try {
    return x('xdotool', 'search', '--onlyvisible', '--name', '^素笺 - 点击打开主窗口，右键更多$') !== '';
  } catch {
    return false; // xdotool fails while nothing matches
  }
}

function drawerWindowId(): string {
  return x('xdotool', 'search', '--name', '^素笺快捷面板$').split('\n')[0];
}

describe('a running program', () => {
  let app: DesktopSession;

  beforeAll(async () => {
    app = await startReadyDesktop();
    await switchToPage(app, 'drawer');
    await record(app, ['drawer-toggle', 'drawer-show', 'drawer-restore']);
    await switchToPage(app, 'main');
    await record(app, ['jump-todo']);
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  it('has a hidden-by-default quick-panel window that stays on top, off the taskbar, with an alpha visual', async () => {
    const id = drawerWindowId();
    expect(x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE')).toContain('_NET_WM_WINDOW_TYPE_DOCK');
    expect(x('xwininfo', '-id', id)).toMatch(/Depth: 32/);
    // The page shows the panel (no native code does); the window's state then carries the hints.
    await switchToPage(app, 'drawer');
    await app.invoke('plugin:window|show', { label: 'drawer' });
    await waitFor('the quick panel mapped', () => /Map State: IsViewable/.test(x('xwininfo', '-id', id)));
    const state = x('xprop', '-id', id, '_NET_WM_STATE');
    expect(state).toContain('_NET_WM_STATE_ABOVE');
    expect(state).toContain('_NET_WM_STATE_SKIP_TASKBAR');
    expect(x('xprop', '-id', id, 'WM_NAME')).toContain('素笺快捷面板');
  });

  it('sends one drawer-toggle per press of Ctrl+Shift+L, however long it is held', async () => {
    await switchToPage(app, 'drawer');
    const before = (await seen(app, 'drawer-toggle')).length;
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitFor('the toggle', async () => (await seen(app, 'drawer-toggle')).length === before + 1);
    execFileSync('bash', ['-c', 'xdotool keydown ctrl+shift+l; sleep 1.2; xdotool keyup l shift ctrl']);
    await waitFor('the second toggle', async () => (await seen(app, 'drawer-toggle')).length === before + 2);
    await sleep(300);
    expect((await seen(app, 'drawer-toggle')).length).toBe(before + 2);
    expect((await seen(app, 'drawer-toggle')).slice(before)).toEqual([null, null]);
  });

  it('answers the screen queries from X11', async () => {
    x('xdotool', 'mousemove', '321', '654');
    expect(await app.invoke('cursor_pos')).toEqual({ ok: true, value: [321, 654] });

    for (const [size, expected] of [
      [['1920', '1080'], true],
      [['1919', '1080'], false],
      [['1920', '1079'], false],
    ] as const) {
      const other = await startHelper(helperBinary, ['window', ...size]);
      try {
        expect(await app.invoke('foreground_fullscreen'), size.join('x')).toEqual({ ok: true, value: expected });
      } finally {
        await stop(other);
      }
    }
  });

  it('keeps the native command names and argument errors exact', async () => {
    expect(await app.invoke('Cursor_pos')).toEqual({ ok: false, error: 'command Cursor_pos not found' });
    expect(await app.invoke('backup_write_file', { path: 'x.txt', contents: '' })).toEqual({
      ok: false,
      error: '备份文件必须以 .json 结尾',
    });
    const missing = path.join(app.home.root, 'no-such-folder', 'b.json');
    expect(await app.invoke('backup_write_file', { path: missing, contents: '{}' })).toEqual({
      ok: false,
      error: `目标目录不存在：${missing}`,
    });
    const file = path.join(app.home.root, '备份.JSON');
    expect(await app.invoke('backup_write_file', { path: file, contents: '{"素":"笺"}' })).toEqual({ ok: true, value: null });
    expect(await app.invoke('backup_read_file', { path: file })).toEqual({ ok: true, value: '{"素":"笺"}' });
    expect(await app.invoke('set_drawer_tray_item', { enabled: false })).toEqual({ ok: true, value: null });
    expect(await app.invoke('set_drawer_tray_item', { enabled: true })).toEqual({ ok: true, value: null });
    expect(await app.invoke('set_window_theme', {})).toEqual({ ok: true, value: null });
  });

  it('answers a backup read of a FIFO or a device at once instead of waiting on it', async () => {
    const fifo = path.join(app.home.root, 'pipe.json');
    execFileSync('mkfifo', [fifo]);
    const zero = path.join(app.home.root, 'x.json');
    symlinkSync('/dev/zero', zero);
    for (const file of [fifo, zero]) {
      expect(await app.invoke('backup_read_file', { path: file }), file).toEqual({ ok: false, error: '备份文件不是普通文件' });
    }
    // The program is still there for the next request.
    expect(await app.invoke('set_window_theme', {})).toEqual({ ok: true, value: null });
  });

  it('hides a closed main window, restores the panel, and reopens main at a task', async () => {
    await switchToPage(app, 'main');
    // Closed to a tray: where none shows, closing main quits (quit_without_tray.test.ts).
    const tray = await startHelper(helperBinary, ['tray']);
    try {
      await app.invoke('plugin:window|close', { label: 'main' });
      await waitFor('main hidden', async () => {
        const visible = await app.invoke<boolean>('plugin:window|is_visible', { label: 'main' });
        return visible.ok && !visible.value;
      });
    } finally {
      await stop(tray);
    }
    expect(programPids(app.home)).toHaveLength(1);

    await switchToPage(app, 'drawer');
    await waitFor('drawer-restore', async () => (await seen(app, 'drawer-restore')).length === 1);
    expect(await app.invoke('open_main_with_todo', { id: 42 })).toMatchObject({ ok: false });
    expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: false });
    expect(await app.invoke('open_main_with_todo', { id: '42' })).toEqual({ ok: true, value: null });
    expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true });

    await switchToPage(app, 'main');
    await waitFor('jump-todo', async () => (await seen(app, 'jump-todo')).length === 1);
    expect(await seen(app, 'jump-todo')).toEqual(['42']);
  });

  it('answers a second launch with drawer-show, showing main only when no tray could', async () => {
    await switchToPage(app, 'main');
    await app.invoke('plugin:window|hide', { label: 'main' });
    await switchToPage(app, 'drawer');
    const shows = (await seen(app, 'drawer-show')).length;
    expect(await launchPlain(app.home, ['--some', 'argument'])).toBe(0);
    await waitFor('drawer-show', async () => (await seen(app, 'drawer-show')).length === shows + 1);
    // This X server runs no tray at all, so a hidden main window would be out of reach.
    expect(await app.invoke('plugin:window|is_visible', { label: 'main' })).toEqual({ ok: true, value: true });
    expect(programPids(app.home)).toHaveLength(1);
  });

  it('adds and removes the XDG autostart entry', async () => {
    const entry = path.join(app.home.root, '.config', 'autostart', 'brisklist.desktop');
    expect(await app.invoke('plugin:autostart|is_enabled')).toEqual({ ok: true, value: false });
    expect(await app.invoke('plugin:autostart|enable')).toEqual({ ok: true, value: null });
    expect(existsSync(entry)).toBe(true);
    expect(readFileSync(entry, 'utf8')).toContain(`\nExec=${binary} --login-start\n`);
    expect(await app.invoke('plugin:autostart|is_enabled')).toEqual({ ok: true, value: true });
    expect(await app.invoke('plugin:autostart|disable')).toEqual({ ok: true, value: null });
    expect(existsSync(entry)).toBe(false);
    expect(await app.invoke('plugin:autostart|is_enabled')).toEqual({ ok: true, value: false });
  });

  it('sends notifications to the session notification service', async () => {
    expect(await app.invoke('plugin:notification|is_permission_granted')).toEqual({ ok: true, value: false });
    expect(await app.invoke('plugin:notification|request_permission')).toEqual({ ok: true, value: 'denied' });

    const server = await startHelper('/usr/bin/python3', ['-c', fakeNotificationServer]);
    const received: string[] = [];
    server.stdout?.on('data', (chunk: Buffer) =>
      received.push(
        ...chunk
          .toString()
          .split('\n')
          .filter((l) => l.startsWith('{')),
      ),
    );
    try {
      expect(await app.invoke('plugin:notification|is_permission_granted')).toEqual({ ok: true, value: true });
      expect(await app.invoke('plugin:notification|request_permission')).toEqual({ ok: true, value: 'granted' });
      expect(await app.invoke('plugin:notification|notify', { options: { title: '待办到期', body: '写周报' } })).toEqual({
        ok: true,
        value: null,
      });
      await waitFor('the notification', () => received.length === 1);
      expect(JSON.parse(received[0])).toEqual({ app: '素笺', summary: '待办到期', body: '写周报' });
    } finally {
      await stop(server);
    }
  });
});

describe('a start while another program holds Ctrl+Shift+L', () => {
  let holder: ChildProcess;
  let app: DesktopSession;
  beforeAll(async () => {
    holder = await startHelper(helperBinary, ['hold', 'ctrl+shift+l']);
    app = await startReadyDesktop();
    await switchToPage(app, 'drawer');
    await record(app, ['drawer-toggle']);
  });
  afterAll(async () => {
    await closeDesktop(app);
    await stop(holder);
  });

  it('registers Ctrl+Alt+L instead', async () => {
    x('xdotool', 'key', 'ctrl+shift+l');
    x('xdotool', 'key', 'ctrl+alt+l');
    await waitFor('the toggle', async () => (await seen(app, 'drawer-toggle')).length === 1);
    await sleep(300);
    expect(await seen(app, 'drawer-toggle')).toEqual([null]);
  });
});

describe('a desktop with a system tray', () => {
  let tray: ChildProcess;
  let trayOutput = '';
  let app: DesktopSession;

  const mainVisible = async () =>
    ((await app.invoke<boolean>('plugin:window|is_visible', { label: 'main' })) as { value: boolean }).value;
  const hideMain = async () => {
    await app.invoke('plugin:window|hide', { label: 'main' });
    await waitFor('main hidden', async () => !(await mainVisible()));
  };
  beforeAll(async () => {
    tray = await startHelper(helperBinary, ['tray']);
    tray.stdout?.on('data', (chunk: Buffer) => {
      trayOutput += chunk.toString();
    });
    app = await startReadyDesktop();
    await waitFor('the icon docked and shown', async () => trayOutput.includes('docked') && (await iconShown()));
    await switchToPage(app, 'drawer');
    await record(app, ['drawer-show']);
  });
  afterAll(async () => {
    await closeDesktop(app);
    await stop(tray);
  });

  it('shows main on a left click and opens the menu, not main, on a right click', async () => {
    await hideMain();
    clickIcon(1);
    await waitFor('main shown', () => mainVisible());

    await hideMain();
    clickIcon(3);
    await clickMenuItem(1); // "显示抽屉"
    await waitFor('drawer-show', async () => (await seen(app, 'drawer-show')).length === 1);
    expect(await mainVisible()).toBe(false);
  });

  it('ignores the quick-panel item while the page has it disabled', async () => {
    await hideMain();
    expect(await app.invoke('set_drawer_tray_item', { enabled: false })).toEqual({ ok: true, value: null });
    clickIcon(3);
    await clickMenuItem(1); // disabled: the menu stays open and nothing happens
    await sleep(300);
    expect(await seen(app, 'drawer-show')).toHaveLength(1);
    expect(await mainVisible()).toBe(false);
    await clickMenuItem(2); // "打开主窗口"
    await waitFor('main shown', () => mainVisible());
    await app.invoke('set_drawer_tray_item', { enabled: true });
  });

  it('keeps main hidden on a second launch', async () => {
    await hideMain();
    expect(await launchPlain(app.home)).toBe(0);
    await waitFor('drawer-show', async () => (await seen(app, 'drawer-show')).length === 2);
    await sleep(300);
    expect(await mainVisible()).toBe(false);
  });
});

describe('the settings switch of the quick panel', () => {
  // A program and tray of its own: the switch is a stored setting of the pages, and
  // the other tray cases must not see it turned off.
  let tray: ChildProcess;
  let app: DesktopSession;
  const mainVisible = async () =>
    ((await app.invoke<boolean>('plugin:window|is_visible', { label: 'main' })) as { value: boolean }).value;
  const drawerShows = async () => {
    await switchToPage(app, 'drawer');
    const n = (await seen(app, 'drawer-show')).length;
    await switchToPage(app, 'main');
    return n;
  };
  const drawerSwitch = '[data-setting="显示屏幕右缘热条"] input';
  const stored = () => app.execute<string | null>("return localStorage.getItem('brisklist-drawer-enabled')");
  const flip = () => app.execute<void>('document.querySelector(arguments[0]).click()', drawerSwitch);
  const openTrayMenu = async () => {
    await app.invoke('plugin:window|hide', { label: 'main' });
    await waitFor('main hidden', async () => !(await mainVisible()));
    clickIcon(3);
  };

  beforeAll(async () => {
    tray = await startHelper(helperBinary, ['tray']);
    app = await startReadyDesktop();
    await waitFor('the icon shown', () => iconShown());
    await switchToPage(app, 'drawer');
    await record(app, ['drawer-show']);
    await switchToPage(app, 'main');
    await app.invoke('plugin:window|show', { label: 'main' });
    await waitFor('main shown', () => mainVisible());
  });
  afterAll(async () => {
    await closeDesktop(app);
    await stop(tray);
  });

  it('turned off disables the tray item, turned on enables it again', async () => {
    await waitFor('the sidebar', () => app.execute<boolean>("return !!document.querySelector('[data-settings-button]')"));
    await app.execute<void>("document.querySelector('[data-settings-button]').click()");
    await waitFor('the switch', () => app.execute<boolean>('return !!document.querySelector(arguments[0])', drawerSwitch));
    // The dialog reads the stored settings again once it is open; a click before that is overruled.
    await sleep(500);

    await flip();
    await waitFor('the switch stored off', async () => (await stored()) === '0');
    await openTrayMenu();
    await clickMenuItem(1); // disabled now: the menu stays open and nothing happens
    await sleep(300);
    expect(await drawerShows()).toBe(0);
    await clickMenuItem(2); // "打开主窗口"
    await waitFor('main shown', () => mainVisible());

    await flip();
    await waitFor('the switch stored on', async () => (await stored()) === '1');
    await openTrayMenu();
    await clickMenuItem(1);
    await waitFor('drawer-show', async () => (await drawerShows()) === 1);
  });
});

describe('quitting from the tray', () => {
  it('ends with code 0 after the exit notices', async () => {
    const tray = await startHelper(helperBinary, ['tray']);
    const home = makeHome();
    try {
      const exited = launchPlain(home);
      await waitFor('the icon', () => iconShown());
      clickIcon(3);
      await clickMenuItem(3); // "退出素笺"
      expect(await exited).toBe(0);
      expect(existsSync(path.join(home.dataDir, '.window-state.json'))).toBe(true);
    } finally {
      await stop(tray);
      await removeHome(home);
    }
  });
});

describe('a start under an XEmbed tray', () => {
  // The tray reparents and maps the icon's window; GTK must take that map as the
  // first of that window, whatever the start did to the icon before it docked.
  it('docks the icon without a GTK critical on standard error', async () => {
    const tray = await startHelper(helperBinary, ['tray']);
    const home = makeHome();
    const program = spawn(binary, [], { env: home.env, stdio: ['ignore', 'ignore', 'pipe'] });
    try {
      let stderr = '';
      program.stderr?.on('data', (chunk: Buffer) => {
        stderr += chunk.toString();
      });
      const exited = new Promise<number | null>((resolve) => program.once('exit', (code) => resolve(code)));
      await waitFor('the icon', () => iconShown());
      // The menu opens only after the program has handled every X event before the
      // click, the icon's map among them; quitting from it then flushes standard error.
      clickIcon(3);
      await clickMenuItem(3); // "退出素笺"
      expect(await exited).toBe(0);
      expect(stderr).not.toMatch(/G[dt]k-CRITICAL/);
    } finally {
      await stop(program);
      await stop(tray);
      await removeHome(home);
    }
  });
});

describe('termination', () => {
  it('ends with code 0 on SIGTERM after the exit notices', async () => {
    const home = makeHome();
    try {
      const exited = launchPlain(home);
      const [pid] = await waitFor('the program', () => {
        const pids = programPids(home);
        return pids.length === 1 ? pids : false;
      });
      // The tray icon is the last thing the start creates.
      await waitFor('the start to finish', () => {
        try {
          return x('xdotool', 'search', '--name', '^素笺 - 点击打开主窗口，右键更多$') !== '';
        } catch {
          return false;
        }
      });
      process.kill(pid, 'SIGTERM');
      expect(await exited).toBe(0);
      expect(existsSync(path.join(home.dataDir, '.window-state.json'))).toBe(true);
    } finally {
      await removeHome(home);
    }
  });
});

describe('a launch while the program quits', () => {
  // The quitting program's windows are gone for good while its pages finish: the
  // launch must not be handed to it and lost, but start anew once it has ended.
  it('waits for the program to end and then starts as the running instance', async () => {
    const app = await startReadyDesktop();
    const home = app.home;
    try {
      // The page holds the exit until the test lets it go.
      await app.execute(
        `window.addEventListener('brisklist:ipc', (e) => {
           if (e.detail && e.detail.event === 'shell://exit-requested') {
             e.detail.waitUntil(new Promise((resolve) => { window.__letGo = resolve; }));
           }
         });
         return true;`,
      );
      const [quitting] = programPids(home);
      process.kill(quitting, 'SIGTERM');
      await waitFor('the page to hold the exit', () => app.execute<boolean>('return !!window.__letGo'));
      const relaunched = launchPlain(home, [], 120000);
      let launchEnded = false;
      const noteEnd = () => {
        launchEnded = true;
      };
      void relaunched.then(noteEnd, noteEnd);
      const lock = path.join(home.env.XDG_RUNTIME_DIR ?? '', 'com.brisklist.desktop', 'instance.lock');
      const launch = await waitFor('the launch to ask for the instance', () => {
        if (launchEnded) return -1; // handed to the quitting program
        for (const pid of programPids(home).filter((p) => p !== quitting)) {
          try {
            for (const fd of readdirSync(`/proc/${pid}/fd`)) {
              if (readlinkSync(`/proc/${pid}/fd/${fd}`) === lock) return pid;
            }
          } catch {
            // ended while we looked
          }
        }
        return false;
      });
      expect(launch, 'the launch ended while the program quit').not.toBe(-1);
      // Let go: the program ends, which may be before the driver has passed on the
      // script's answer. That it ended is what counts.
      await app.execute('window.__letGo(); return true;').catch(() => undefined);
      await waitFor('the quitting program to end', () => !programPids(home).includes(quitting));
      // The launch runs on as the instance, up to its tray icon.
      await waitFor('the launch to start', () => {
        try {
          return x('xdotool', 'search', '--name', '^素笺 - 点击打开主窗口，右键更多$') !== '';
        } catch {
          return false;
        }
      });
      expect(programPids(home)).toEqual([launch]);
      process.kill(launch, 'SIGTERM');
      expect(await relaunched).toBe(0);
    } finally {
      await closeDesktop(app);
    }
  });
});

describe('quitting while a WebDAV transfer runs', () => {
  // The page that asked is gone with the windows: the transfer is abandoned, and
  // neither it nor anything else of the exit keeps the program alive.
  it.each([
    { how: 'one termination request', signals: 1 },
    { how: 'a second one while the program is on its way out', signals: 2 },
  ])('hides both windows at once and ends soon after $how', async ({ signals }) => {
    const silent = net.createServer(() => {}); // takes the upload and never answers
    const connected = new Promise<void>((resolve) => silent.once('connection', () => resolve()));
    await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', () => resolve()));
    const port = (silent.address() as net.AddressInfo).port;
    const app = await startReadyDesktop();
    try {
      await app.execute(
        `window.__BRISKLIST_IPC__.invoke('webdav_upload', {base: 'http://127.0.0.1:${port}/dav/', username: 'u',
           password: 'p', file: 'brisklist-backup-latest.json', contents: '{}'}).catch(() => {}); return true;`,
      );
      // A page that asks for its window once the quit has begun (as the quick panel
      // does when it is still docking from its start) must not bring it back.
      await app.execute(
        `window.addEventListener('brisklist:ipc', (e) => {
           if (e.detail && e.detail.event === 'shell://exit-requested') {
             e.detail.waitUntil(window.__BRISKLIST_IPC__.invoke('plugin:window|show', {label: 'main'}).catch(() => {}));
           }
         });
         return true;`,
      );
      await connected;
      const [pid] = programPids(app.home);
      const stateFile = path.join(app.home.dataDir, '.window-state.json');
      expect(shownWindows(app.home).length).toBeGreaterThan(0);
      // The exit notices write the window state: nothing has written it yet.
      expect(existsSync(stateFile)).toBe(false);
      // The windows go first, before the exit notices and the wait for the transfer:
      // a window seen once they were gone, or once the notices ran, came too late.
      let hidden = false;
      let shownOutOfTurn = 0;
      const look = () => {
        // Whether the notices had run is read before the windows are asked about:
        // read after, a slow look would blame windows seen before the notices ran.
        const noticed = existsSync(stateFile);
        const known = shownWindowsIfKnown(app.home);
        if (known === null) return;
        const shown = known.length;
        trace.push(`${Date.now() - t0} ms: ${noticed ? 'noticed, ' : ''}${shown} shown`);
        if (shown === 0) hidden = true;
        else if (hidden || noticed) shownOutOfTurn += shown;
      };
      const trace: string[] = [];
      const t0 = Date.now();
      process.kill(pid, 'SIGTERM');
      if (signals === 2) {
        // On its way out: the exit notices have run and the program waits for the
        // transfer (or has ended already, which the second request must not upset).
        await waitFor('the exit notices', () => {
          look();
          return existsSync(stateFile) || programPids(app.home).length === 0;
        });
        try {
          process.kill(pid, 'SIGTERM');
        } catch {
          // ended meanwhile
        }
      }
      await waitFor(
        'the program to end',
        () => {
          look();
          return programPids(app.home).length === 0;
        },
        10000,
      );
      expect(shownOutOfTurn, trace.join('\n')).toBe(0);
      expect(existsSync(stateFile)).toBe(true);
    } finally {
      await app.close().catch(() => {});
      await removeHome(app.home);
      silent.close();
    }
  });
});

const fakeNotificationServer = `
import json, dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
IFACE = 'org.freedesktop.Notifications'
class Server(dbus.service.Object):
    @dbus.service.method(IFACE, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        print(json.dumps({'app': str(app), 'summary': str(summary), 'body': str(body)}, ensure_ascii=False), flush=True)
        return 1
    @dbus.service.method(IFACE, out_signature='ssss')
    def GetServerInformation(self):
        return ('fake', 'tests', '1', '1.2')
    @dbus.service.method(IFACE, out_signature='as')
    def GetCapabilities(self):
        return ['body']
    @dbus.service.method(IFACE, in_signature='u')
    def CloseNotification(self, id):
        pass
bus = dbus.SessionBus()
name = dbus.service.BusName(IFACE, bus)
Server(bus, '/org/freedesktop/Notifications')
print('ready', flush=True)
GLib.MainLoop().run()
`;
