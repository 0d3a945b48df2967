// A right click in the program's windows, with the real pointer: the web view's own
// menu (Back, Forward, Stop, Reload…) must not open anywhere, since a reload throws
// away the page's state mid-work; a text field keeps its editing menu. Cards open
// the page's own menu, which the page draws itself.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeDesktop, startReadyDesktop, waitFor, type DesktopSession } from './harness';
import { fileDisplay, pressKeys, screenPoint, type InputDisplay } from './realInput';

let app: DesktopSession;
let display: InputDisplay;

beforeAll(async () => {
  app = await startReadyDesktop();
  display = fileDisplay();
});

afterAll(async () => {
  if (app) await closeDesktop(app);
});

interface Menu {
  x: number;
  y: number;
}

/** The pop-up menus shown on the screen now: top-level windows of that type that are viewable. */
function menusShown(): Menu[] {
  const menus: Menu[] = [];
  const tree = display.x('xwininfo', '-root', '-children');
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)) {
    try {
      const type = display.x('xprop', '-id', id, '_NET_WM_WINDOW_TYPE');
      if (!type.includes('_NET_WM_WINDOW_TYPE_POPUP_MENU')) continue;
      const info = display.x('xwininfo', '-id', id);
      if (!info.includes('Map State: IsViewable')) continue;
      const read = (key: string) => Number(new RegExp(`${key}:\\s+(-?\\d+)`).exec(info)?.[1]);
      menus.push({ x: read('Absolute upper-left X'), y: read('Absolute upper-left Y') });
    } catch {
      // the window went while we looked
    }
  }
  return menus;
}

const search = 'aside input[placeholder^="搜索"]';

/**
 * Right-clicks the search box and waits for its menu. A menu opened by a click
 * before this one would still show (or take this click to close itself), so the
 * one menu on screen must be the field's, at the pointer.
 */
async function fieldMenuOnly(): Promise<void> {
  const at = await screenPoint(display, app, 'main', search);
  display.x('xdotool', 'mousemove', String(at.x), String(at.y), 'click', '3');
  const menus = await waitFor('a menu', () => {
    const shown = menusShown();
    return shown.length > 0 ? shown : undefined;
  });
  expect(menus).toHaveLength(1);
  expect(Math.abs(menus[0].x - at.x)).toBeLessThan(40);
  expect(Math.abs(menus[0].y - at.y)).toBeLessThan(40);
  pressKeys(display, 'Escape');
  await waitFor('the menu closed', () => menusShown().length === 0);
}

describe("a right click opens the view's own menu only in a text field", () => {
  it('the search box has its editing menu', async () => {
    await fieldMenuOnly();
  });

  it.each([
    { spot: 'the title bar', selector: 'header', within: { x: 0.45, y: 0.5 } },
    { spot: 'a heading of the sidebar', selector: 'aside div.text-slate-400', within: { x: 0.5, y: 0.5 } },
    { spot: 'the empty part of the task list', selector: '[data-main-scroll]', within: { x: 0.5, y: 0.9 } },
  ])('$spot opens nothing', async ({ selector, within }) => {
    const at = await screenPoint(display, app, 'main', selector, within);
    display.x('xdotool', 'mousemove', String(at.x), String(at.y), 'click', '3');
    await fieldMenuOnly();
  });
});
