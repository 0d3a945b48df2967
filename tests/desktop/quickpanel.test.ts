/** @vitest-environment-options {"windowManager": false} */
// The quick panel in the real program under a window manager (openbox, with and
// without the xcompmgr compositor) at 1920x1080 and 1366x768, each on an X server
// of its own: docking with only the strip on screen, hover, the shortcut, typing
// into the quick input and the closing rules after it, the hand-off to the main
// window, a failed start and a full-screen program, watched through X11 and both
// pages. Keys, clicks and pointer moves are real X input (realInput.ts): the focus
// rules hang on what WebKitGTK tells the page, which script events skip.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  holdShortcuts,
  homeOn,
  startDisplay,
  windowGeometry,
  windowId,
  x11Helper,
  type DisplayOptions,
  type TestDisplay,
} from './display';
import { hoverPollMs, outsidePollsToCollapse } from '../../pages/quickpanel/drawerConstants';
import { closeDesktop, startReadyDesktop, switchToPage, waitFor, type DesktopSession } from './harness';
import { click, focusedOn, moveTo, pressKeys, pressKeysSeen, typeText } from './realInput';

const panelName = '^素笺快捷面板$';
const mainName = '^素笺 · 待办$';

/** A desktop of this file: every one names its screen size. */
type PanelDisplay = Required<DisplayOptions>;

/** Where the panel must be on a screen without panels (the work area is the whole screen). */
function expectedLayout({ width, height }: PanelDisplay) {
  const h = Math.floor(height * 0.7 + 0.5);
  const y = Math.floor((height - h) / 2 + 0.5);
  const hotSpotAt = [width - 1, y + Math.floor(h / 2)] as const;
  return { collapsedX: width - 3, expandedX: width - 360, y, h, hotSpotAt, hotSpot: hotSpotAt.map(String) };
}

interface Desktop {
  display: TestDisplay;
  app: DesktopSession;
}

async function state(app: DesktopSession): Promise<string | null> {
  return app.execute("return document.documentElement.getAttribute('data-drawer-state')");
}

async function waitState(app: DesktopSession, wanted: string): Promise<void> {
  await waitFor(`the panel ${wanted}`, async () => (await state(app)) === wanted);
}

/**
 * The page's state changes once it has sent its last window call, which the X
 * server may not have carried out yet: X11 facts are waited for, not read once.
 */
async function windowAtX(display: TestDisplay, wanted: number): Promise<void> {
  await waitFor(`the panel window at x ${wanted}`, () => windowGeometry(display, panelName).x === wanted);
}

/** The page's own idea of where its window is matches the X server's, at rest. */
async function pageAgrees(desktop: Desktop, wanted: number): Promise<void> {
  await windowAtX(desktop.display, wanted);
  await waitFor(`the page to place its window at ${wanted}`, async () => {
    const believed = await desktop.app.execute<string | null>("return document.documentElement.getAttribute('data-drawer-x')");
    return believed === String(wanted);
  });
}

async function mapState(display: TestDisplay, wanted: 'IsViewable' | 'IsUnMapped'): Promise<void> {
  const id = windowId(display, panelName);
  await waitFor(`the panel window ${wanted}`, () => display.x('xwininfo', '-id', id).includes(`Map State: ${wanted}`));
}

/** Makes the panel page note each change of its motion state with the time. */
async function recordMotion(app: DesktopSession): Promise<void> {
  await app.execute(`
    window.__motion = [];
    if (!window.__motionObserver) {
      window.__motionObserver = new MutationObserver(() => window.__motion.push({
        state: document.documentElement.getAttribute('data-drawer-state'), at: Date.now() }));
      window.__motionObserver.observe(document.documentElement, { attributes: true, attributeFilter: ['data-drawer-state'] });
    }`);
}

/** Clicks the quick input with the real pointer, then types a line on the real keyboard and sends it. */
async function typeWithKeyboard(desktop: Desktop, text: string): Promise<void> {
  const { display, app } = desktop;
  await click(display, app, 'drawer', '[data-drawer-quick]');
  await focusedOn(app, '[data-drawer-quick]');
  typeText(display, text);
  pressKeys(display, 'Return');
}

/**
 * Resolves once the panel page has had as many passes of its auto-collapse poll as
 * close a hover opening, had they been running, with their answers: its timers fire
 * in the order they fall due, so one set now for a period more than those passes
 * fires after them, and a question of the same kind sent then is answered after theirs.
 */
async function collapsePassesHad(app: DesktopSession): Promise<void> {
  await app.executeAsync('const [ms, done] = arguments; setTimeout(done, ms);', hoverPollMs * (outsidePollsToCollapse + 1));
  await app.invoke('cursor_pos');
}

/** Presses the global shortcut and waits until the panel page has been told of it (and has handled it). */
async function shortcutSeen(desktop: Desktop): Promise<void> {
  const { app, display } = desktop;
  const before = await app.execute<number>(
    `if (!window.__toggles) {
       window.__toggles = { n: 0 };
       window.addEventListener('brisklist:ipc', (e) => { if (e.detail?.event === 'drawer-toggle') window.__toggles.n += 1; });
     }
     return window.__toggles.n;`,
  );
  display.x('xdotool', 'key', 'ctrl+shift+l');
  await waitFor('the page told of the shortcut', async () => (await app.execute<number>('return window.__toggles.n')) > before);
}

async function quickText(app: DesktopSession, wanted: string): Promise<void> {
  await waitFor(`the quick input to read "${wanted}"`, () =>
    app.execute<boolean>("return document.querySelector('[data-drawer-quick]').value === arguments[0]", wanted),
  );
}

async function rowTitled(app: DesktopSession, title: string): Promise<number> {
  return waitFor(`the row ${title}`, () =>
    app.execute<number | false>(
      `const title = [...document.querySelectorAll('[data-drawer-title]')].find((el) => el.textContent === arguments[0]);
       return title ? Number(title.closest('[data-drawer-row]').getAttribute('data-drawer-row')) : false;`,
      title,
    ),
  );
}

async function startOn(options: PanelDisplay, prepare?: (dataDir: string) => void): Promise<Desktop> {
  const display = await startDisplay(options);
  try {
    const home = homeOn(display);
    prepare?.(home.dataDir);
    const app = await startReadyDesktop({ home });
    await switchToPage(app, 'drawer');
    return { display, app };
  } catch (error) {
    await display.stop();
    throw error;
  }
}

async function stopDesktop(desktop: Desktop | undefined): Promise<void> {
  if (!desktop) return;
  await closeDesktop(desktop.app);
  await desktop.display.stop();
}

const desktops: PanelDisplay[] = [
  { windowManager: 'openbox', width: 1920, height: 1080 },
  { windowManager: 'openbox', width: 1366, height: 768 },
  { windowManager: 'openbox+xcompmgr', width: 1920, height: 1080 },
];

describe.each(desktops)('the quick panel under $windowManager at $width x $height', (options) => {
  const layout = expectedLayout(options);
  let desktop: Desktop;

  beforeAll(async () => {
    desktop = await startOn(options);
    await waitState(desktop.app, 'collapsed');
  });
  afterAll(() => stopDesktop(desktop));

  it('docks collapsed with only its strip on screen, where the page believes it is', async () => {
    await pageAgrees(desktop, layout.collapsedX);
    expect(windowGeometry(desktop.display, panelName)).toEqual({
      x: layout.collapsedX,
      y: layout.y,
      width: 360,
      height: layout.h,
    });
    expect(await desktop.app.execute('return document.querySelector("[data-drawer-strip]").getBoundingClientRect().width')).toBe(
      3,
    );
  });

  it('opens when the pointer rests on the hot zone and closes two polls after it leaves', async () => {
    const { display, app } = desktop;
    await recordMotion(app);
    display.x('xdotool', 'mousemove', ...layout.hotSpot);
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);

    const leftAt = Date.now();
    display.x('xdotool', 'mousemove', '300', '300');
    await waitState(app, 'collapsed');
    const closing = (await app.execute<{ state: string; at: number }[]>('return window.__motion')).find(
      (m) => m.state === 'closing',
    );
    expect(closing).toBeDefined();
    // The first pass outside may come at once; the second is one period later.
    expect(closing!.at - leftAt).toBeGreaterThanOrEqual(240);
    await pageAgrees(desktop, layout.collapsedX);
  });

  it('takes typing from the keyboard after a click in the quick input, opened by hover or by the shortcut', async () => {
    const { display, app } = desktop;
    display.x('xdotool', 'mousemove', ...layout.hotSpot);
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);
    await typeWithKeyboard(desktop, 'hover note');
    await rowTitled(app, 'hover note');
    await quickText(app, '');
    pressKeys(display, 'Escape');
    await waitState(app, 'collapsed');

    display.x('xdotool', 'mousemove', '300', '300');
    display.x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);
    await typeWithKeyboard(desktop, 'shortcut note');
    await rowTitled(app, 'shortcut note');
    display.x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'collapsed');
    await pageAgrees(desktop, layout.collapsedX);
  });

  // WebKitGTK tells the quick input nothing when its window loses the keyboard: a panel
  // that took its typing as lasting stayed open after the add, and every hover opening after.
  it('closes after a quick add once the main window is clicked, and a later hover opening closes as the pointer leaves', async () => {
    const { display, app } = desktop;
    moveTo(display, 300, 300);
    pressKeys(display, 'ctrl+shift+l');
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);
    await typeWithKeyboard(desktop, 'then the main window');
    await rowTitled(app, 'then the main window');

    // A click in the main window, away from the panel: the keyboard goes there.
    const main = windowGeometry(display, mainName);
    const at = {
      x: main.x + Math.round(main.width * 0.3),
      y: Math.min(main.y + Math.round(main.height * 0.85), options.height - 20),
    };
    moveTo(display, at.x, at.y);
    display.x('xdotool', 'click', '1');
    await waitState(app, 'collapsed');
    await pageAgrees(desktop, layout.collapsedX);

    moveTo(display, ...layout.hotSpotAt);
    await waitState(app, 'open');
    moveTo(display, 300, 300);
    await waitState(app, 'collapsed');
    await pageAgrees(desktop, layout.collapsedX);
  });
});

describe('the quick panel with the main window, under openbox', () => {
  const options: PanelDisplay = { windowManager: 'openbox', width: 1920, height: 1080 };
  const layout = expectedLayout(options);
  let desktop: Desktop;
  let x: TestDisplay['x'];
  let app: DesktopSession;

  beforeAll(async () => {
    desktop = await startOn(options);
    ({ app } = desktop);
    x = desktop.display.x;
    await waitState(app, 'collapsed');
  });
  afterAll(() => stopDesktop(desktop));

  it('adds a task that the main window shows, and hands over to the main window at it', async () => {
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);
    await typeWithKeyboard(desktop, '  from the panel  ');
    // Without a due date it is listed under the recent ones, and the input is empty again.
    const id = await rowTitled(app, 'from the panel');
    await quickText(app, '');

    await switchToPage(app, 'main');
    await waitFor('the task in the main window', () =>
      app.execute<boolean>(`return !!document.querySelector('[data-todo-id="${id}"]')`),
    );
    await app.execute(
      'window.__jumped = []; window.addEventListener("brisklist:ipc", (e) => { if (e.detail.event === "jump-todo") window.__jumped.push(e.detail.payload); });',
    );

    await switchToPage(app, 'drawer');
    await click(desktop.display, app, 'drawer', `[data-drawer-row="${id}"] [data-drawer-title]`);
    await waitState(app, 'collapsed');

    await switchToPage(app, 'main');
    expect(
      await waitFor('the jump', () => app.execute<string[]>('return window.__jumped.length ? window.__jumped : undefined')),
    ).toEqual([String(id)]);
    const mainId = windowId(desktop.display, mainName);
    await waitFor('the main window shown', () => x('xwininfo', '-id', mainId).includes('Map State: IsViewable'));
  });

  it('Escape closes it, but not while the quick input holds text', async () => {
    const { display } = desktop;
    await switchToPage(app, 'drawer');
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);
    await click(display, app, 'drawer', '[data-drawer-quick]');
    await focusedOn(app, '[data-drawer-quick]');
    typeText(display, 'draft');
    await quickText(app, 'draft');
    await pressKeysSeen(display, app, 'Escape');
    expect(await state(app)).toBe('open');
    pressKeys(display, 'ctrl+a', 'BackSpace');
    await quickText(app, '');
    pressKeys(display, 'Escape');
    await waitState(app, 'collapsed');
    // The closed panel let go of its input: keys typed now land in no hidden field,
    // and a hover opening closes as the pointer leaves.
    expect(await app.execute<boolean>("return document.activeElement?.matches('[data-drawer-quick]') ?? false")).toBe(false);
    moveTo(display, 300, 300);
    moveTo(display, ...layout.hotSpotAt);
    await waitState(app, 'open');
    moveTo(display, 300, 300);
    await waitState(app, 'collapsed');
  });

  it('closes when another window takes the focus while the pointer is outside it', async () => {
    x('xdotool', 'mousemove', '900', '500');
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    // Opened by the shortcut: leaving with the pointer alone does not close it.
    await collapsePassesHad(app);
    expect(await state(app)).toBe('open');
    x('xdotool', 'windowactivate', windowId(desktop.display, mainName));
    await waitState(app, 'collapsed');
  });

  it("stays open while another program's global shortcut holds the keyboard for a moment", async () => {
    // A key grab takes the keyboard from the focused window until the key is released:
    // GTK reports a focus-out then, though the focus never went elsewhere. The panel's
    // own shortcut does the same as it closes the panel, and the focus-out comes first.
    const other = await holdShortcuts(desktop.display, 'F9');
    try {
      x('xdotool', 'mousemove', '900', '500');
      x('xdotool', 'key', 'ctrl+shift+l');
      await waitState(app, 'open');
      await waitFor('the panel to have the keyboard', () => app.execute<boolean>('return document.hasFocus()'));
      await app.execute(
        `window.__focusBack = 0;
         window.addEventListener('brisklist:ipc', (e) => {
           if (e.detail?.event === 'shell://focus-changed' && e.detail.payload === true) window.__focusBack += 1;
         });`,
      );
      x('xdotool', 'key', 'F9');
      await waitFor('the keyboard back after the grab', () => app.execute<boolean>('return window.__focusBack > 0'));
      // Answered after whatever the page asked on hearing of the grab.
      await app.invoke('cursor_pos');
      expect(await state(app)).toBe('open');
    } finally {
      await other.stop();
    }
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'collapsed');
  });

  it('hides when switched off in the settings and comes back collapsed when switched on', async () => {
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await app.execute("localStorage.setItem('brisklist-drawer-enabled', '0')");
    await app.invoke('plugin:event|emit', { event: 'brisklist:drawer-enabled', payload: false });
    await waitState(app, 'hidden');
    await mapState(desktop.display, 'IsUnMapped');
    // Switched off, the shortcut does nothing.
    await shortcutSeen(desktop);
    expect(await state(app)).toBe('hidden');
    await app.execute("localStorage.setItem('brisklist-drawer-enabled', '1')");
    await app.invoke('plugin:event|emit', { event: 'brisklist:drawer-enabled', payload: true });
    await waitState(app, 'collapsed');
    // Placed while hidden: it comes back at the edge, not where it was hidden from.
    await pageAgrees(desktop, layout.collapsedX);
    await mapState(desktop.display, 'IsViewable');
  });

  it('hides the strip whenever a full-screen program is in front, also after an opening over it', async () => {
    const other: ChildProcess = spawn(x11Helper, ['fullscreen'], {
      env: { ...process.env, DISPLAY: desktop.display.name },
      stdio: 'ignore',
    });
    try {
      await waitState(app, 'hidden');
      await mapState(desktop.display, 'IsUnMapped');
      // The shortcut opens it over the full-screen program...
      x('xdotool', 'key', 'ctrl+shift+l');
      await waitState(app, 'open');
      await mapState(desktop.display, 'IsViewable');
      x('xdotool', 'key', 'ctrl+shift+l');
      // ...and once it has closed, the strip goes, though the panel kept the keyboard.
      await waitState(app, 'hidden');
      await mapState(desktop.display, 'IsUnMapped');
    } finally {
      other.kill('SIGTERM');
    }
    // Gone, the strip comes back and hover opens it again.
    await waitState(app, 'collapsed');
    await pageAgrees(desktop, layout.collapsedX);
    x('xdotool', 'mousemove', '300', '300');
    x('xdotool', 'mousemove', ...layout.hotSpot);
    await waitState(app, 'open');
    x('xdotool', 'mousemove', '300', '300');
    await waitState(app, 'collapsed');
  });

  it('can be made any size the page asks for, down to a 3 px strip', async () => {
    expect(
      await app.invoke('plugin:window|set_size', { label: 'drawer', value: { type: 'Physical', width: 3, height: 728 } }),
    ).toEqual({ ok: true, value: null });
    await waitFor('the thin window', () => {
      const g = windowGeometry(desktop.display, panelName);
      return g.width === 3 && g.height === 728;
    });
    expect(
      await app.invoke('plugin:window|set_size', { label: 'drawer', value: { type: 'Physical', width: 360, height: 756 } }),
    ).toEqual({ ok: true, value: null });
    await waitFor('the panel size again', () => windowGeometry(desktop.display, panelName).width === 360);
  });
});

describe('a start on a corrupt database', () => {
  const options: PanelDisplay = { windowManager: 'openbox', width: 1920, height: 1080 };
  const layout = expectedLayout(options);
  let desktop: Desktop;

  beforeAll(async () => {
    desktop = await startOn(options, (dataDir) => {
      mkdirSync(dataDir, { recursive: true });
      // Not a database at all: the store's start fails in both pages.
      writeFileSync(path.join(dataDir, 'brisklist.db'), Buffer.from('this is no SQLite file, only some text'.repeat(200)));
    });
  });
  afterAll(() => stopDesktop(desktop));

  it('leaves at most the strip on screen, and opens to show why on hover', async () => {
    const { display, app } = desktop;
    await waitFor('the failure screen', () =>
      app.execute<boolean>(
        "return !!document.querySelector('[data-drawer-failure]')?.textContent.startsWith('面板初始化失败：')",
      ),
    );
    await waitState(app, 'collapsed');
    await pageAgrees(desktop, layout.collapsedX);
    expect(windowGeometry(display, panelName)).toEqual({ x: layout.collapsedX, y: layout.y, width: 360, height: layout.h });
    expect(await app.execute('return !!document.querySelector("[data-drawer-strip]")')).toBe(true);

    display.x('xdotool', 'mousemove', ...layout.hotSpot);
    await waitState(app, 'open');
    await pageAgrees(desktop, layout.expandedX);
    display.x('xdotool', 'mousemove', '300', '300');
    await waitState(app, 'collapsed');
    await pageAgrees(desktop, layout.collapsedX);
  });
});
