// X servers and D-Bus sessions for the desktop tests. Every test file gets a desktop
// of its own (tests/desktop/desktopEnvironment.ts): the global shortcut, the tray,
// the session bus names and the window manager are all per display or per bus, so
// files on desktops of their own can run side by side without seeing each other.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { waitFor } from './harness';

export interface TestDisplay {
  /** The display name, ":n". */
  name: string;
  /** This process's environment with DISPLAY set to this display. */
  env: NodeJS.ProcessEnv;
  /** Runs an X tool (xdotool, xprop, ...) against this display and returns its trimmed output. */
  x(tool: string, ...args: string[]): string;
  /** Ends the window manager and the X server. */
  stop(): Promise<void>;
}

export interface DisplayOptions {
  /** Run openbox on the display and wait until it manages the screen. */
  windowManager: boolean;
}

/** The screen every desktop test is written for. */
export const screenSize = '1920x1080x24';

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

async function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await ended(child);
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

/**
 * Starts an X server (Xvfb picks a free display number itself and says it once it
 * takes connections, so two runs never race for one number), and openbox on it when
 * asked: ready once openbox has set its check window on the root.
 */
export async function startDisplay({ windowManager }: DisplayOptions): Promise<TestDisplay> {
  const server = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screenSize, '-nolisten', 'tcp'], {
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
  let manager: ChildProcess | null = null;
  const stop = async () => {
    if (manager) await stopChild(manager);
    await stopChild(server);
  };
  if (windowManager) {
    // openbox now and then ends at once on a busy machine without managing the
    // screen: it is started again then, and what it said goes into the error.
    let managerLog = '';
    try {
      for (let attempt = 1; ; attempt++) {
        const started = track(spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] }));
        manager = started;
        started.stderr?.on('data', (chunk: Buffer) => (managerLog += chunk.toString()));
        const managed = await waitFor(
          'openbox to manage the screen',
          () => {
            if (x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id')) return 'managed';
            return started.exitCode !== null || started.signalCode !== null ? 'ended' : false;
          },
          partStartMs,
        );
        if (managed === 'managed') break;
        if (attempt >= 3) throw new Error(`openbox ended three times before managing the screen:\n${managerLog}`);
      }
    } catch (error) {
      await stop();
      throw managerLog ? new Error(`${String(error)}\n${managerLog}`) : error;
    }
  }
  return { name, env, x, stop };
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
