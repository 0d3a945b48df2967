// X servers and D-Bus sessions for the desktop tests. Every test file gets a desktop
// of its own (tests/desktop/desktopEnvironment.ts): the global shortcut, the tray,
// the session bus names and the window manager are all per display or per bus, so
// files on desktops of their own can run side by side without seeing each other.
// A test that needs another screen size, another window manager, or a desktop it
// may end or hand a tray starts one more display here itself: Xvfb cannot change
// its size once started, and a window manager changes what a window may do.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import path from 'node:path';
import { binary, makeHome, waitFor, type DesktopHome } from './harness';

export interface TestDisplay {
  /** The display name, ":n". */
  name: string;
  /** This process's environment with DISPLAY set to this display. */
  env: NodeJS.ProcessEnv;
  /** Runs an X tool (xdotool, xprop, ...) against this display and returns its trimmed output. */
  x(tool: string, ...args: string[]): string;
  /** Whether a client holds this selection (a tray's, a compositor's), as the X server sees it now. */
  selectionOwned(selection: string): boolean;
  /** Ends the window manager and the X server. */
  stop(): Promise<void>;
}

/**
 * What manages the windows: nothing (a bare X server, which shows a window where it
 * was put), openbox, openbox with the xcompmgr compositor (transparent windows), or
 * xfwm4 (Xfce's, which places and frames a window in its own way), without its
 * compositor.
 */
export type WindowManager = 'none' | 'openbox' | 'openbox+xcompmgr' | 'xfwm4';

export interface DisplayOptions {
  windowManager: WindowManager;
  /** The screen's size in pixels: 1920x1080, the screen every desktop test is written for, unless said. */
  width?: number;
  height?: number;
}

/** "Another program" for desktop tests (tests/native/desktop_x11_helper.cpp), built beside the program. */
export const x11Helper = path.join(path.dirname(binary), 'desktop_x11_helper');

// The outer bound of starting a desktop. vitest gives a test file's environment one
// minute to start; a part that has not started well before that is reported by name.
const partStartMs = 20_000;

// Servers and window managers still running. A worker that vitest stops with SIGTERM
// (after a file failed to start, say) runs no teardown: they are ended on the way out,
// so no X server outlives its test file.
const running = new Set<ChildProcess>();
let endOnExit = false;

function track(child: ChildProcess): ChildProcess {
  running.add(child);
  child.once('exit', () => running.delete(child));
  if (!endOnExit) {
    endOnExit = true;
    const endAll = () => {
      for (const c of running) c.kill('SIGTERM');
    };
    process.on('exit', endAll);
    process.once('SIGTERM', () => {
      endAll();
      process.exit(143);
    });
  }
  return child;
}

const ended = (child: ChildProcess) =>
  new Promise<void>((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });

/** Ends a child with SIGTERM, and with SIGKILL if it is still there after a while (a helper stuck in an X call). */
async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), partStartMs);
  await ended(child);
  clearTimeout(timer);
}

/** Reads a child's pipe until it printed a first line. */
function firstLine(child: ChildProcess, stream: NodeJS.ReadableStream | null | undefined, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => {
      child.off('exit', onExit);
      reject(new Error(`${what} was not ready within ${partStartMs} ms`));
    }, partStartMs);
    const onExit = (code: number | null) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended with ${code} before it was ready`));
    };
    child.once('exit', onExit);
    stream?.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        child.off('exit', onExit);
        resolve(text.slice(0, end).trim());
      }
    });
  });
}

/** Runs `probe` until it is true, or says that `child` ended before that. */
async function ready(child: ChildProcess, what: string, probe: () => boolean): Promise<'ready' | 'ended'> {
  return waitFor(
    what,
    () => {
      if (probe()) return 'ready';
      return child.exitCode !== null || child.signalCode !== null ? 'ended' : false;
    },
    partStartMs,
  );
}

/**
 * Starts an X server of the size asked for (Xvfb picks a free display number itself
 * and says it once it takes connections, so two runs never race for one number),
 * and the window manager asked for: ready once openbox has set its check window on
 * the root and the compositor holds the compositing selection.
 */
export async function startDisplay({ windowManager, width = 1920, height = 1080 }: DisplayOptions): Promise<TestDisplay> {
  const server = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  let serverLog = '';
  server.stderr?.on('data', (chunk: Buffer) => (serverLog += chunk.toString()));
  const number = await firstLine(server, server.stdio[3] as NodeJS.ReadableStream, 'Xvfb').catch(async (error: unknown) => {
    await stopChild(server);
    throw new Error(`${String(error)}\n${serverLog}`);
  });
  const name = `:${number}`;
  const env: NodeJS.ProcessEnv = { ...process.env, DISPLAY: name };
  const x = (tool: string, ...args: string[]) => execFileSync(tool, args, { env, encoding: 'utf8', timeout: partStartMs }).trim();
  const selectionOwned = (selection: string) => {
    try {
      x(x11Helper, 'owner', selection);
      return true;
    } catch {
      return false; // the helper ends with 1 when the selection has no owner
    }
  };
  // Started in this order, ended the other way round, the X server last.
  const managers: ChildProcess[] = [];
  const stop = async () => {
    for (const child of [...managers].reverse()) await stopChild(child);
    await stopChild(server);
  };
  // What the window manager and the compositor said, for the error when they fail.
  let managerLog = '';
  const startManager = (command: string, ...args: string[]) => {
    const child = track(spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] }));
    managers.push(child);
    child.stderr?.on('data', (chunk: Buffer) => (managerLog += chunk.toString()));
    return child;
  };
  try {
    if (windowManager === 'xfwm4') {
      const xfwm4 = startManager('xfwm4', '--compositor=off', '--sm-client-disable');
      const managed = await ready(xfwm4, 'xfwm4 to manage the screen', () =>
        x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'),
      );
      if (managed === 'ended') throw new Error('xfwm4 ended before it managed the screen');
    } else if (windowManager !== 'none') {
      // openbox now and then ends at once on a busy machine without managing the
      // screen: it is started again then, and what it said goes into the error.
      for (let attempt = 1; ; attempt++) {
        const openbox = startManager('openbox', '--sm-disable');
        const managed = await ready(openbox, 'openbox to manage the screen', () =>
          x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'),
        );
        if (managed === 'ready') break;
        managers.pop();
        if (attempt >= 3) throw new Error('openbox ended three times before managing the screen');
      }
    }
    if (windowManager === 'openbox+xcompmgr') {
      const compositor = startManager('xcompmgr');
      // A compositing manager holds the selection _NET_WM_CM_S<screen>.
      const composited = await ready(compositor, 'xcompmgr to composite the screen', () => selectionOwned('_NET_WM_CM_S0'));
      if (composited === 'ended') throw new Error('xcompmgr ended before it composited the screen');
    }
  } catch (error) {
    await stop();
    throw managerLog ? new Error(`${String(error)}\n${managerLog}`) : error;
  }
  return { name, env, x, selectionOwned, stop };
}

/** A program home whose programs show on this display. */
export function homeOn(display: TestDisplay): DesktopHome {
  const home = makeHome();
  home.env.DISPLAY = display.name;
  return home;
}

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A display to ask: a test display of its own, or the file's (realInput.ts). */
type XQueries = Pick<TestDisplay, 'x'>;

/** The X id of the first window with this name (an xdotool --name pattern). */
export function windowId(display: XQueries, name: string): string {
  return display.x('xdotool', 'search', '--name', name).split('\n')[0];
}

/** A window's place and size as the X server has them, for the first window with this name. */
export function windowGeometry(display: XQueries, name: string): Geometry {
  return geometryOf(display, windowId(display, name));
}

/** A window's place and size as the X server has them, by its id. */
function geometryOf(display: XQueries, id: string): Geometry {
  const shell = display.x('xdotool', 'getwindowgeometry', '--shell', id);
  const read = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(shell)?.[1]);
  return { x: read('X'), y: read('Y'), width: read('WIDTH'), height: read('HEIGHT') };
}

export interface SessionBus {
  address: string;
  stop(): Promise<void>;
}

/** A D-Bus session bus as `dbus-run-session` starts one: services it knows start on demand. */
export async function startSessionBus(env: NodeJS.ProcessEnv): Promise<SessionBus> {
  const daemon = track(
    spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      env,
      stdio: ['ignore', 'pipe', 'ignore'],
    }),
  );
  const address = await firstLine(daemon, daemon.stdout, 'dbus-daemon').catch(async (error: unknown) => {
    await stopChild(daemon);
    throw error;
  });
  return { address, stop: () => stopChild(daemon) };
}

/** An XEmbed tray on a test display (the x11 helper's), which the program's icon docks in. */
export interface TestTray {
  /** Resolves once the program's icon has docked in the tray. */
  iconDocked(): Promise<void>;
  /** A left click on the docked icon: shows the main window. */
  click(): Promise<void>;
  /** A right click on the docked icon; resolves with the place and size of the menu it opened. */
  openMenu(): Promise<Geometry>;
  /** Ends the tray; the X server lets go of its selection a moment later. */
  stop(): Promise<void>;
}

/** The id of a shown popup menu window on the display, if one shows. */
function shownPopupMenu(display: TestDisplay): string | undefined {
  let ids: string[];
  try {
    ids = display.x('xdotool', 'search', '--onlyvisible', '--name', '').split('\n');
  } catch {
    return undefined; // xdotool ends with 1 when nothing matches
  }
  return ids.find((id) => {
    try {
      return display.x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE').includes('_NET_WM_WINDOW_TYPE_POPUP_MENU');
    } catch {
      return false; // gone meanwhile
    }
  });
}

/** Starts a tray on the display; resolves once it holds the tray selection. */
export async function startTray(display: TestDisplay): Promise<TestTray> {
  const tray = spawn(x11Helper, ['tray'], { env: display.env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  tray.stdout?.on('data', (chunk: Buffer) => (out += chunk.toString()));
  await waitFor('the tray', () => tray.exitCode === null && out.includes('ready'));
  const iconDocked = async () => {
    await waitFor('the icon docked', () => out.includes('docked'));
  };
  return {
    iconDocked,
    async click() {
      await iconDocked();
      // The tray holds the icon at its left end, at 0,0 of the screen.
      display.x('xdotool', 'mousemove', '12', '12', 'click', '1');
    },
    async openMenu() {
      await iconDocked();
      display.x('xdotool', 'mousemove', '12', '12', 'click', '3');
      return geometryOf(display, await waitFor('the tray menu', () => shownPopupMenu(display)));
    },
    stop: () => stopChild(tray),
  };
}

/** Another program's global shortcuts (the x11 helper's passive grabs), held until stopped. */
export interface TestShortcuts {
  stop(): Promise<void>;
}

/** Grabs each key combination (e.g. "super+F9") as another program would; resolves once the server has them. */
export async function holdShortcuts(display: TestDisplay, ...keys: string[]): Promise<TestShortcuts> {
  const holder = track(spawn(x11Helper, ['hold', ...keys], { env: display.env, stdio: ['ignore', 'pipe', 'ignore'] }));
  let out = '';
  holder.stdout?.on('data', (chunk: Buffer) => (out += chunk.toString()));
  try {
    await waitFor('the shortcuts held', () => {
      if (holder.exitCode !== null) throw new Error(`the shortcut holder ended with ${holder.exitCode}`);
      return out.includes('ready');
    });
  } catch (error) {
    await stopChild(holder);
    throw error;
  }
  return { stop: () => stopChild(holder) };
}

/** A panel along the screen's bottom edge (the x11 helper's), which takes its strip out of the work area. */
export interface TestPanel {
  stop(): Promise<void>;
}

/** Starts a panel `height` pixels tall; resolves once the window manager has taken its strip out of the work area. */
export async function startPanel(display: TestDisplay, height: number): Promise<TestPanel> {
  const before = workArea(display);
  // Tracked: the helper outlives its X server, and a worker that ends ends it too.
  const panel = track(spawn(x11Helper, ['panel', String(height)], { env: display.env, stdio: 'ignore' }));
  try {
    await waitFor('the work area without the panel', () => {
      if (panel.exitCode !== null) throw new Error(`the panel ended with ${panel.exitCode}`);
      return workArea(display).height === before.height - height;
    });
  } catch (error) {
    await stopChild(panel);
    throw error;
  }
  return { stop: () => stopChild(panel) };
}

/** The work area of the current desktop, as the window manager sets it on the root window. */
export function workArea(display: TestDisplay): Geometry {
  const [x, y, width, height] = (/=\s*(.*)$/.exec(display.x('xprop', '-root', '_NET_WORKAREA'))?.[1] ?? '')
    .split(',')
    .map(Number);
  return { x, y, width, height };
}
