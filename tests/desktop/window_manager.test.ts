/** @vitest-environment-options {"windowManager": false} */
// The main window as a user handles it on a desktop with a window manager: closed to
// the tray and shown again, maximized across a restart, moved by its title bar, and
// a display that goes away under the running program. Each case runs on an X server
// of its own, with or without openbox as the case needs, and one of them ends it; the
// file's own display goes unused, so it is asked for without a window manager.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { closeDesktop, launchPlain, removeHome, sleep, startReadyDesktop, waitFor, type DesktopSession } from './harness';
import { homeOn, startDisplay, startTray, type TestDisplay, type TestTray } from './display';

interface Point {
  x: number;
  y: number;
}

async function call<T>(app: DesktopSession, cmd: string, args: Record<string, unknown> = { label: 'main' }): Promise<T> {
  const r = await app.invoke<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

const visible = (app: DesktopSession) => call<boolean>(app, 'plugin:window|is_visible');
const maximized = (app: DesktopSession) => call<boolean>(app, 'plugin:window|is_maximized');
const position = (app: DesktopSession) => call<Point>(app, 'plugin:window|outer_position');

async function closeToTray(app: DesktopSession): Promise<void> {
  await call(app, 'plugin:window|close');
  await waitFor('main hidden', async () => !(await visible(app)));
}

/** A left click on the tray icon shows the main window. */
async function showByTrayClick(app: DesktopSession, tray: TestTray): Promise<void> {
  await tray.click();
  await waitFor('main shown', () => visible(app));
}

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const step of cleanup.reverse()) await step().catch(() => undefined);
  cleanup = [];
});

async function desktopWithWindowManager(): Promise<{ display: TestDisplay; app: DesktopSession; tray: TestTray }> {
  const display = await startDisplay({ windowManager: 'openbox' });
  cleanup.push(() => display.stop());
  const tray = await startTray(display);
  cleanup.push(() => tray.stop());
  const app = await startReadyDesktop({ home: homeOn(display) });
  cleanup.push(() => closeDesktop(app));
  await waitFor('main shown', () => visible(app));
  return { display, app, tray };
}

describe('a desktop with a window manager', () => {
  it('shows a main window closed to the tray where it was, not in the screen centre', async () => {
    const { display, app, tray } = await desktopWithWindowManager();
    // Moved by the user through the window manager, not by the program.
    const id = display.x('xdotool', 'search', '--onlyvisible', '--name', '待办').split('\n')[0];
    display.x('xdotool', 'windowmove', id, '100', '120');
    await waitFor('the move', async () => (await position(app)).x === 100);
    const placed = await position(app);
    await closeToTray(app);
    await showByTrayClick(app, tray);
    await sleep(300);
    expect(await position(app)).toEqual(placed);
  });

  it.each([true, false])('shows a window placed while hidden at its new place (window manager: %s)', async (withManager) => {
    const display = await startDisplay({ windowManager: withManager ? 'openbox' : 'none' });
    cleanup.push(() => display.stop());
    const tray = await startTray(display);
    cleanup.push(() => tray.stop());
    const app = await startReadyDesktop({ home: homeOn(display) });
    cleanup.push(() => closeDesktop(app));
    await waitFor('main shown', () => visible(app));
    const id = display.x('xdotool', 'search', '--onlyvisible', '--name', '待办').split('\n')[0];
    display.x('xdotool', 'windowmove', id, '100', '120');
    await waitFor('the move', async () => (await position(app)).x === 100);
    await closeToTray(app);
    await call(app, 'plugin:window|set_position', { label: 'main', value: { type: 'Physical', x: 300, y: 200 } });
    await showByTrayClick(app, tray);
    await sleep(300);
    expect(await position(app)).toEqual({ x: 300, y: 200 });
  });

  it('keeps a maximized window closed to the tray maximized after a restart', async () => {
    const display = await startDisplay({ windowManager: 'openbox' });
    cleanup.push(() => display.stop());
    const home = homeOn(display);
    cleanup.push(() => removeHome(home));
    const tray = await startTray(display);
    cleanup.push(() => tray.stop());
    const first = await startReadyDesktop({ home });
    await waitFor('main shown', () => visible(first));
    await call(first, 'plugin:window|toggle_maximize');
    await waitFor('maximized', () => maximized(first));
    await closeToTray(first);
    await first.close();
    await tray.stop();
    const saved = JSON.parse(readFileSync(path.join(home.dataDir, '.window-state.json'), 'utf8'));
    expect(saved.main).toMatchObject({ maximized: true, visible: false });

    // No tray on this desktop, so the window saved hidden is shown at start to stay reachable.
    const second = await startReadyDesktop({ home });
    cleanup.push(() => second.close());
    await waitFor('main shown', () => visible(second));
    await waitFor('maximized again', () => maximized(second));
  });

  it('does not stick to the pointer after a tap on the title bar; a fast double click maximizes', async () => {
    const { display, app } = await desktopWithWindowManager();
    const before = await position(app);
    const bar = await app.execute<Point>(`
      const r = document.querySelector('[data-shell-drag-region]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    const at = { x: before.x + bar.x, y: before.y + bar.y };
    display.x('xdotool', 'mousemove', String(at.x), String(at.y));
    await sleep(200);
    // Press and release within a few milliseconds, as a touchpad tap does.
    display.x('xdotool', 'mousedown', '1', 'mouseup', '1');
    await sleep(800);
    display.x('xdotool', 'mousemove', String(at.x + 200), String(at.y + 150));
    await sleep(800);
    expect(await position(app)).toEqual(before);

    display.x('xdotool', 'mousemove', String(at.x), String(at.y));
    await sleep(200);
    display.x('xdotool', 'click', '--repeat', '2', '--delay', '40', '1');
    await waitFor('maximized by the double click', () => maximized(app));
  });
});

describe('the display goes away', () => {
  it('runs the exit notices and ends with 0, keeping the window state', async () => {
    const display = await startDisplay({ windowManager: 'none' });
    cleanup.push(() => display.stop());
    const home = homeOn(display);
    cleanup.push(() => removeHome(home));
    const exit = launchPlain(home, [], 30000);
    await waitFor('the main window', () => {
      try {
        return display.x('xdotool', 'search', '--onlyvisible', '--name', '待办').length > 0;
      } catch {
        return false;
      }
    });
    await sleep(1000);
    await display.stop();
    expect(await exit).toBe(0);
    const saved = JSON.parse(readFileSync(path.join(home.dataDir, '.window-state.json'), 'utf8'));
    expect(saved.main).toMatchObject({ width: 1200, height: 800, visible: true });
  });
});
