/** @vitest-environment-options {"windowManager": false} */
// The main window on screens it was not made for: a 1920x1080 screen at scale 2 (a
// logical screen of 960x540, smaller than the window's minimum of 460x600), a state
// saved on a larger screen, and a panel that takes part of the work area while the
// window shows. Each case runs on an X server of its own with openbox, as users have
// it; the file's own display goes unused, so it is asked for without a window manager.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { homeOn, startDisplay, startPanel, windowGeometry, workArea, type Geometry, type TestDisplay } from './display';
import { closeDesktop, pagesSettled, startReadyDesktop, waitFor, type DesktopHome, type DesktopSession } from './harness';
import { click, pressKeys, screenPoint, windowNames } from './realInput';

let cleanup: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const step of cleanup.reverse()) await step().catch(() => undefined);
  cleanup = [];
});

const inside = (g: Geometry, area: Geometry) =>
  g.x >= area.x && g.y >= area.y && g.x + g.width <= area.x + area.width && g.y + g.height <= area.y + area.height;

/** The window's place once it shows (xdotool finds only mapped windows with --onlyvisible). */
function shownGeometry(display: TestDisplay, label: 'main' | 'drawer'): Geometry | undefined {
  try {
    if (!display.x('xdotool', 'search', '--onlyvisible', '--name', windowNames[label])) return undefined;
  } catch {
    return undefined; // xdotool ends with 1 when nothing matches
  }
  return windowGeometry(display, windowNames[label]);
}

async function openbox(): Promise<TestDisplay> {
  const display = await startDisplay({ windowManager: 'openbox' });
  cleanup.push(() => display.stop());
  return display;
}

async function start(home: DesktopHome): Promise<DesktopSession> {
  const app = await startReadyDesktop({ home });
  cleanup.push(() => closeDesktop(app));
  await pagesSettled(app);
  return app;
}

/** Waits until the main window shows inside the work area, and answers where it is. */
async function mainInside(display: TestDisplay): Promise<Geometry> {
  const area = workArea(display);
  return waitFor(`the main window inside ${JSON.stringify(area)}`, () => {
    const g = shownGeometry(display, 'main');
    return g && inside(g, area) ? g : undefined;
  });
}

describe('scale 2 on a 1920x1080 screen', () => {
  it('fits the main window to the screen, settings in reach, and docks the quick panel at the edge', async () => {
    const display = await openbox();
    const home = homeOn(display);
    home.env.GDK_SCALE = '2';
    const app = await start(home);

    // 1200x800 asked for, at least 460x600: the screen holds 960x540 of those pixels.
    expect(await mainInside(display)).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
    const settings = await screenPoint(display, app, 'main', '[data-settings-button]');
    expect(settings.y).toBeLessThan(1080);
    await click(display, app, 'main', '[data-settings-button]');
    await waitFor('the settings', () => app.execute<boolean>("return !!document.querySelector('[data-settings-dialog]')"));

    // The strip shows, 3 page pixels (6 of the screen's) inside the right edge, even with
    // the main window covering the screen; opened, the panel's 720 pixels lie on screen.
    const strip = await waitFor('the strip at the edge', () => {
      const g = shownGeometry(display, 'drawer');
      return g?.x === 1914 ? g : undefined;
    });
    expect(strip).toMatchObject({ width: 720, height: 756 });
    pressKeys(display, 'ctrl+shift+l');
    await waitFor('the panel open', () => shownGeometry(display, 'drawer')?.x === 1200);
    pressKeys(display, 'ctrl+shift+l');
    await waitFor('the panel closed', () => shownGeometry(display, 'drawer')?.x === 1914);
  });

  it('fits a window state saved on a larger screen', async () => {
    const display = await openbox();
    const home = homeOn(display);
    home.env.GDK_SCALE = '2';
    mkdirSync(home.dataDir, { recursive: true });
    const saved = {
      x: 1200,
      y: 400,
      width: 1200,
      height: 1000,
      maximized: false,
      visible: true,
      decorated: false,
      fullscreen: false,
    };
    writeFileSync(path.join(home.dataDir, '.window-state.json'), JSON.stringify({ main: saved }));
    await start(home);
    expect(await mainInside(display)).toMatchObject({ width: 1200 });
  });
});

describe('the work area changes', () => {
  it('moves the main window out of a panel that comes while it shows', async () => {
    const display = await openbox();
    await start(homeOn(display));
    const before = await mainInside(display);
    expect(before).toEqual({ x: 360, y: 140, width: 1200, height: 800 });
    const panel = await startPanel(display, 200);
    cleanup.push(() => panel.stop());
    expect(await mainInside(display)).toEqual({ x: 360, y: 80, width: 1200, height: 800 });
  });
});
