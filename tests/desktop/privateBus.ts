// A D-Bus session of one test's own, optionally with an unlocked gnome-keyring as
// its Secret Service. Its configuration lists no service folders, so nothing is
// started on demand: without the keyring, no Secret Service answers at all.
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import { waitFor, type DesktopHome } from './harness';

const busConfig = path.resolve(import.meta.dirname, '../keyring/private-bus.conf');

export interface PrivateBus {
  address: string;
  /** The home's environment on this bus. */
  env: NodeJS.ProcessEnv;
  stop(): Promise<void>;
}

export async function startPrivateBus(home: DesktopHome, options: { keyring: boolean }): Promise<PrivateBus> {
  const daemon = spawn('dbus-daemon', [`--config-file=${busConfig}`, '--nofork', '--print-address=1'], {
    env: home.env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let printed = '';
  daemon.stdout?.on('data', (chunk: Buffer) => (printed += chunk.toString()));
  const address = await waitFor('the private bus', () => (printed.includes('\n') ? printed.split('\n')[0] : undefined));
  const env = { ...home.env, DBUS_SESSION_BUS_ADDRESS: address };
  const stop = () =>
    new Promise<void>((resolve) => {
      // The keyring daemon ends with its bus.
      if (daemon.exitCode !== null) return resolve();
      daemon.once('exit', () => resolve());
      daemon.kill();
    });
  if (options.keyring) {
    try {
      // An empty password creates no login keyring; any other unlocks a new one.
      execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--daemonize'], { env, input: 'test' });
      await waitFor('the Secret Service', () =>
        execFileSync(
          'dbus-send',
          [
            '--session',
            '--print-reply',
            '--dest=org.freedesktop.DBus',
            '/org/freedesktop/DBus',
            'org.freedesktop.DBus.NameHasOwner',
            'string:org.freedesktop.secrets',
          ],
          { env, encoding: 'utf8' },
        ).includes('boolean true'),
      );
    } catch (error) {
      await stop();
      throw error;
    }
  }
  return { address, env, stop };
}

/** The WebDAV password as the Secret Service holds it, or null. */
export function keyringPassword(bus: PrivateBus): string | null {
  try {
    return execFileSync('secret-tool', ['lookup', 'application', 'com.brisklist.desktop', 'kind', 'webdav-password'], {
      env: bus.env,
      encoding: 'utf8',
    });
  } catch {
    return null; // secret-tool fails when nothing matches
  }
}

/**
 * Stops the Secret Service's process until the returned function is called: its
 * requests wait on the bus, as they do while a locked keyring asks for its password.
 */
export function pauseSecretService(bus: PrivateBus): () => void {
  const reply = execFileSync(
    'dbus-send',
    [
      '--session',
      '--print-reply',
      '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus',
      'org.freedesktop.DBus.GetConnectionUnixProcessID',
      'string:org.freedesktop.secrets',
    ],
    { env: bus.env, encoding: 'utf8' },
  );
  const pid = Number(/uint32 (\d+)/.exec(reply)?.[1]);
  if (!pid) throw new Error(`no Secret Service process in: ${reply}`);
  process.kill(pid, 'SIGSTOP');
  return () => process.kill(pid, 'SIGCONT');
}
