// An X server of a test's own, of a chosen size, with a chosen window manager and
// compositor: Xvfb cannot change its size once started, and a window manager or a
// compositor changes what a window may do, so such tests do not share run.sh's
// display. Every program started on it gets its DISPLAY through `homeOn`.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { binary, makeHome, waitFor, type DesktopHome } from './harness';

/** "openbox+xcompmgr": openbox with xcompmgr compositing its windows. */
export type WindowManager = 'none' | 'openbox' | 'openbox+xcompmgr';

export interface DisplayOptions {
  width: number;
  height: number;
  windowManager: WindowManager;
}

export interface PrivateDisplay extends DisplayOptions {
  name: string;
  /** Runs an X tool (xdotool, xprop, xwininfo, …) on this display and gives its output. */
  x(...args: string[]): string;
  stop(): Promise<void>;
}

/** "Another program" for desktop tests (tests/native/desktop_x11_helper.cpp), built beside the program. */
export const x11Helper = path.join(path.dirname(binary), 'desktop_x11_helper');

const ended = (child: ChildProcess) =>
  new Promise<void>((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });

// Display numbers of their own, away from run.sh's (from 90) and the window
// manager tests' (from 150); Xvfb's lock file settles a race with another run.
const firstDisplay = 210;
const lastDisplay = 270;

export async function startDisplay(options: DisplayOptions): Promise<PrivateDisplay> {
  for (let n = firstDisplay; n < lastDisplay; n++) {
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const screen = `${options.width}x${options.height}x24`;
    const server = spawn('Xvfb', [`:${n}`, '-screen', '0', screen, '-nolisten', 'tcp'], { stdio: 'ignore' });
    const up = await waitFor(`display :${n}`, () => server.exitCode !== null || existsSync(`/tmp/.X11-unix/X${n}`), 20000)
      .then(() => server.exitCode === null)
      .catch(() => false);
    if (!up) {
      server.kill('SIGKILL');
      continue; // another run took this number at the same moment
    }
    const env = { ...process.env, DISPLAY: `:${n}` };
    const x = (...args: string[]) => execFileSync(args[0], args.slice(1), { env, encoding: 'utf8' }).trim();
    const children: ChildProcess[] = [];
    const stop = async () => {
      for (const child of [...children.reverse(), server]) {
        child.kill('SIGTERM');
        await ended(child);
      }
    };
    try {
      if (options.windowManager !== 'none') {
        children.push(spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }));
        await waitFor('openbox', () => x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'));
      }
      if (options.windowManager === 'openbox+xcompmgr') {
        children.push(spawn('xcompmgr', [], { env, stdio: 'ignore' }));
        // A compositing manager holds the selection _NET_WM_CM_S<screen>.
        await waitFor('xcompmgr', () => {
          try {
            x(x11Helper, 'owner', '_NET_WM_CM_S0');
            return true;
          } catch {
            return false;
          }
        });
      }
    } catch (error) {
      await stop();
      throw error;
    }
    return { ...options, name: `:${n}`, x, stop };
  }
  throw new Error('no free display number');
}

/** A program home whose programs show on this display. */
export function homeOn(display: PrivateDisplay): DesktopHome {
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

/** A window's place and size as the X server has them, for the first window with this name. */
export function windowGeometry(display: PrivateDisplay, name: string): Geometry {
  const id = display.x('xdotool', 'search', '--name', name).split('\n')[0];
  const shell = display.x('xdotool', 'getwindowgeometry', '--shell', id);
  const read = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(shell)?.[1]);
  return { x: read('X'), y: read('Y'), width: read('WIDTH'), height: read('HEIGHT') };
}
