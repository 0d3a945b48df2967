/** @vitest-environment-options {"windowManager": false} */
// The start at login: the session starts the program from its autostart entry, with
// the entry's own argument, and the program comes up in the background: the tray
// icon and the quick panel's strip only. Where no tray shows, the main window shows
// as at any start, or nothing could bring it up. An entry that an older version
// wrote, without the argument, gets it at the next start. Each case runs on an X
// server of its own with openbox (a tray, or none); the file's own display goes
// unused, so it is asked for without a window manager.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { homeOn, startDisplay, startTray, type TestDisplay } from './display';
import { binary, closeDesktop, pagesSettled, startReadyDesktop, waitFor, type DesktopSession } from './harness';
import { windowNames } from './realInput';

const loginStart = '--login-start';

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const step of cleanup.reverse()) await step().catch(() => undefined);
  cleanup = [];
});

async function openbox(): Promise<TestDisplay> {
  const display = await startDisplay({ windowManager: 'openbox' });
  cleanup.push(() => display.stop());
  return display;
}

/** Whether the window with this label is mapped, as the X server sees it. */
function mapped(display: TestDisplay, label: keyof typeof windowNames): boolean {
  try {
    return display.x('xdotool', 'search', '--onlyvisible', '--name', windowNames[label]).length > 0;
  } catch {
    return false; // xdotool ends with 1 when nothing matches
  }
}

async function mainVisible(app: DesktopSession): Promise<boolean> {
  const r = await app.invoke<boolean>('plugin:window|is_visible', { label: 'main' });
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

describe('a start at login', () => {
  it('shows the tray icon and the strip only where a tray shows, and the tray brings the main window', async () => {
    const display = await openbox();
    const tray = await startTray(display);
    cleanup.push(() => tray.stop());
    const app = await startReadyDesktop({ home: homeOn(display), args: [loginStart] });
    cleanup.push(() => closeDesktop(app));
    // Once the icon docked, the program knows a tray shows; the strip shows once the panel docked.
    await tray.iconDocked();
    await pagesSettled(app);
    expect(mapped(display, 'drawer')).toBe(true);
    expect(await mainVisible(app)).toBe(false);
    expect(mapped(display, 'main')).toBe(false);

    await tray.click();
    await waitFor('the main window', () => mapped(display, 'main'));
    expect(await mainVisible(app)).toBe(true);
  });

  it('shows the main window where no tray shows', async () => {
    const display = await openbox();
    const app = await startReadyDesktop({ home: homeOn(display), args: [loginStart] });
    cleanup.push(() => closeDesktop(app));
    await pagesSettled(app);
    await waitFor('the main window', () => mapped(display, 'main'));
    expect(mapped(display, 'drawer')).toBe(true);
  });

  it('adds its argument to an autostart entry an older version wrote, keeping the rest', async () => {
    const display = await openbox();
    const home = homeOn(display);
    const entry = path.join(home.root, '.config', 'autostart', 'brisklist.desktop');
    mkdirSync(path.dirname(entry), { recursive: true });
    const older = (exec: string) =>
      `[Desktop Entry]\nType=Application\nVersion=1.0\nName=素笺\nExec=${exec}\nTerminal=false\nX-GNOME-Autostart-enabled=true\n`;
    writeFileSync(entry, older(binary));
    const app = await startReadyDesktop({ home });
    cleanup.push(() => closeDesktop(app));
    expect(readFileSync(entry, 'utf8')).toBe(older(`${binary} ${loginStart}`));
    // And the settings read it as on.
    expect(await app.invoke('plugin:autostart|is_enabled')).toEqual({ ok: true, value: true });
  });
});
