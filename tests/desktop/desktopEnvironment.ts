// The vitest environment of the desktop tests: each test file runs on an X server and
// a D-Bus session of its own, with openbox managing the screen, so that the files can
// run side by side and see a desktop as users have one.
//
// A file that must see what a bare X server shows (a window placed beyond the screen
// edge, which a window manager would pull back) asks for no window manager in its
// first comment:
//   /** @vitest-environment-options {"windowManager": false} */
import type { Environment } from 'vitest/environments';
import { startDisplay, startSessionBus } from './display';

interface DesktopOptions {
  windowManager?: boolean;
}

// vitest hands a file's options over under the environment's name.
function optionsOf(options: Record<string, unknown>): DesktopOptions {
  for (const value of Object.values(options)) {
    if (value && typeof value === 'object' && 'windowManager' in value) return value as DesktopOptions;
  }
  return {};
}

const keys = ['DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'NO_AT_BRIDGE', 'GDK_BACKEND'] as const;

const desktop: Environment = {
  name: 'desktop',
  viteEnvironment: 'ssr',
  async setup(_global, options) {
    const display = await startDisplay({ windowManager: (optionsOf(options).windowManager ?? true) ? 'openbox' : 'none' });
    let bus;
    try {
      bus = await startSessionBus({ ...display.env, NO_AT_BRIDGE: '1' });
    } catch (error) {
      await display.stop();
      throw error;
    }
    const saved = Object.fromEntries(keys.map((k) => [k, process.env[k]]));
    // Without NO_AT_BRIDGE every GTK program would start accessibility daemons on the bus.
    Object.assign(process.env, {
      DISPLAY: display.name,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
    });
    const started = bus;
    return {
      async teardown() {
        for (const k of keys) {
          if (saved[k] === undefined) delete process.env[k];
          else process.env[k] = saved[k];
        }
        await started.stop();
        await display.stop();
      },
    };
  },
};

export default desktop;
