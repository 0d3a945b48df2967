/** @vitest-environment-options {"windowManager": false} */
// The quick panel in the real program on a 1920x1080 X screen without a window
// manager (so the work area is the whole screen: the panel is 756 px tall from
// y 162): docking, hover, the shortcut, quick add and the hand-off to the main
// window, watched through X11 and both pages.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeDesktop, sleep, startReadyDesktop, switchToPage, waitFor, type DesktopSession } from './harness';

const collapsedX = 1917;
const expandedX = 1560;
const hotSpot = ['1919', '540'];

function x(tool: string, ...args: string[]): string {
  return execFileSync(tool, args, { encoding: 'utf8' }).trim();
}

function drawerGeometry(): { x: number; y: number; width: number; height: number } {
  const id = x('xdotool', 'search', '--name', '^素笺快捷面板$').split('\n')[0];
  const shell = x('xdotool', 'getwindowgeometry', '--shell', id);
  const read = (key: string) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(shell)?.[1]);
  return { x: read('X'), y: read('Y'), width: read('WIDTH'), height: read('HEIGHT') };
}

/**
 * The page's state changes once it has sent its last window call, which the X
 * server may not have carried out yet: X11 facts are waited for, not read once.
 */
async function windowAtX(wanted: number): Promise<void> {
  await waitFor(`the panel window at x ${wanted}`, () => drawerGeometry().x === wanted);
}

async function mapState(id: string, wanted: 'IsViewable' | 'IsUnMapped'): Promise<void> {
  await waitFor(`the window ${wanted}`, () => x('xwininfo', '-id', id).includes(`Map State: ${wanted}`));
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

async function motion(app: DesktopSession): Promise<{ state: string; at: number }[]> {
  return app.execute('return window.__motion');
}

async function state(app: DesktopSession): Promise<string | null> {
  return app.execute("return document.documentElement.getAttribute('data-drawer-state')");
}

/** Types into the quick input as React sees typing, then sends one key to it. */
async function typeInQuick(app: DesktopSession, text: string, key: string): Promise<void> {
  await app.execute(
    `const [text, key] = arguments;
     const input = document.querySelector('[data-drawer-quick]');
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     setValue.call(input, text);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));`,
    text,
    key,
  );
}

async function waitState(app: DesktopSession, wanted: string): Promise<void> {
  await waitFor(`the panel ${wanted}`, async () => (await state(app)) === wanted);
}

describe('the quick panel', () => {
  let app: DesktopSession;

  beforeAll(async () => {
    app = await startReadyDesktop();
    await switchToPage(app, 'drawer');
    await waitState(app, 'collapsed');
  });
  afterAll(async () => {
    x('xdotool', 'mousemove', '960', '540');
    await closeDesktop(app);
  });

  it('docks collapsed with only its strip on screen, at x = right edge - 3', async () => {
    await windowAtX(collapsedX);
    expect(drawerGeometry()).toEqual({ x: collapsedX, y: 162, width: 360, height: 756 });
    expect(await app.execute('return document.querySelector("[data-drawer-strip]").getBoundingClientRect().width')).toBe(3);
  });

  it('opens when the pointer rests on the hot zone and closes two polls after it leaves', async () => {
    await recordMotion(app);
    x('xdotool', 'mousemove', ...hotSpot);
    await waitState(app, 'open');
    await windowAtX(expandedX);
    expect(await app.execute('return document.querySelector("[data-drawer-card]") !== null')).toBe(true);

    const leftAt = Date.now();
    x('xdotool', 'mousemove', '900', '500');
    await waitState(app, 'collapsed');
    const closing = (await motion(app)).find((m) => m.state === 'closing');
    expect(closing).toBeDefined();
    // The first pass outside may come at once; the second is one period later.
    expect(closing!.at - leftAt).toBeGreaterThanOrEqual(240);
    await windowAtX(collapsedX);
  });

  it('toggles on Ctrl+Shift+L', async () => {
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await windowAtX(expandedX);
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'collapsed');
    await windowAtX(collapsedX);
  });

  it('adds a task that the main window shows, and hands over to the main window at it', async () => {
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await waitFor('the quick input', () => app.execute<boolean>('return !!document.querySelector("[data-drawer-quick]")'));
    await typeInQuick(app, '  从面板速记  ', 'Enter');
    // Without a due date it is listed under the recent ones, and the input is empty again.
    const id = await waitFor('the new row', () =>
      app.execute<number | false>(`
        const title = [...document.querySelectorAll('[data-drawer-title]')].find((el) => el.textContent === '从面板速记');
        return title ? Number(title.closest('[data-drawer-row]').getAttribute('data-drawer-row')) : false;`),
    );
    expect(await app.execute('return document.querySelector("[data-drawer-quick]").value')).toBe('');

    await switchToPage(app, 'main');
    await waitFor('the task in the main window', () =>
      app.execute<boolean>(`return !!document.querySelector('[data-todo-id="${id}"]')`),
    );
    await app.execute(
      'window.__jumped = []; window.addEventListener("brisklist:ipc", (e) => { if (e.detail.event === "jump-todo") window.__jumped.push(e.detail.payload); });',
    );

    await switchToPage(app, 'drawer');
    await app.execute(`document.querySelector('[data-drawer-row="${id}"] [data-drawer-title]').click();`);
    await waitState(app, 'collapsed');

    await switchToPage(app, 'main');
    expect(
      await waitFor('the jump', () => app.execute<string[]>('return window.__jumped.length ? window.__jumped : undefined')),
    ).toEqual([String(id)]);
    const mainId = x('xdotool', 'search', '--name', '^素笺 · 待办$').split('\n')[0];
    await mapState(mainId, 'IsViewable');
  });

  it('Escape closes it, but not while the quick input holds text', async () => {
    await switchToPage(app, 'drawer');
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await typeInQuick(app, '草稿', 'Escape');
    await sleep(400);
    expect(await state(app)).toBe('open');
    await typeInQuick(app, '', 'Escape');
    await waitState(app, 'collapsed');
  });

  it('closes when another window takes the focus while the pointer is outside it', async () => {
    x('xdotool', 'mousemove', '900', '500');
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    await sleep(400);
    // Opened by the shortcut: leaving with the pointer alone does not close it.
    expect(await state(app)).toBe('open');
    x('xdotool', 'windowfocus', x('xdotool', 'search', '--name', '^素笺 · 待办$').split('\n')[0]);
    await waitState(app, 'collapsed');
  });

  it('hides when switched off in the settings and comes back collapsed when switched on', async () => {
    x('xdotool', 'key', 'ctrl+shift+l');
    await waitState(app, 'open');
    const id = x('xdotool', 'search', '--name', '^素笺快捷面板$').split('\n')[0];
    await app.execute("localStorage.setItem('brisklist-drawer-enabled', '0')");
    await app.invoke('plugin:event|emit', { event: 'brisklist:drawer-enabled', payload: false });
    await waitState(app, 'hidden');
    await mapState(id, 'IsUnMapped');
    // Switched off, the shortcut does nothing.
    x('xdotool', 'key', 'ctrl+shift+l');
    await sleep(400);
    expect(await state(app)).toBe('hidden');
    await app.execute("localStorage.setItem('brisklist-drawer-enabled', '1')");
    await app.invoke('plugin:event|emit', { event: 'brisklist:drawer-enabled', payload: true });
    await waitState(app, 'collapsed');
    // Placed while hidden: it comes back at the edge, not where it was hidden from.
    await windowAtX(collapsedX);
    await mapState(id, 'IsViewable');
  });

  it('can be made any size the page asks for, down to a 3 px strip', async () => {
    await switchToPage(app, 'drawer');
    expect(
      await app.invoke('plugin:window|set_size', { label: 'drawer', value: { type: 'Physical', width: 3, height: 728 } }),
    ).toEqual({ ok: true, value: null });
    await waitFor('the thin window', () => {
      const g = drawerGeometry();
      return g.width === 3 && g.height === 728;
    });
    expect(
      await app.invoke('plugin:window|set_size', { label: 'drawer', value: { type: 'Physical', width: 360, height: 756 } }),
    ).toEqual({ ok: true, value: null });
    await waitFor('the panel size again', () => drawerGeometry().width === 360);
  });
});
