// Real input for the desktop tests: keys and pointer through the X server (XTest,
// by xdotool), as a person drives the program. Script events (`element.click()`, a
// dispatched `input`) skip WebKitGTK's own event path: focus changes, key names and
// input still queued for the web process all differ there, so a test of keyboard,
// focus, pointer or quitting acts through these and keeps script for setting up
// data and reading state.
//
// An element is found at the moment of the action, by its place on the screen: a
// list that replaced a card a moment ago still has a card at that place, and the
// click lands there as a person's would.
import { execFileSync } from 'node:child_process';
import { conditionWaitMs } from '../limits';
import { windowGeometry } from './display';
import { waitFor, type DesktopSession } from './harness';

/** A display to send input to: a test display of its own, or the file's (process.env.DISPLAY). */
export interface InputDisplay {
  x(tool: string, ...args: string[]): string;
}

/** The display this test file runs on (desktopEnvironment.ts sets DISPLAY per file). */
export function fileDisplay(): InputDisplay {
  return {
    x: (tool, ...args) => execFileSync(tool, args, { env: process.env, encoding: 'utf8', timeout: conditionWaitMs }).trim(),
  };
}

/** The X titles of the program's two windows, as xdotool's --name patterns. */
export const windowNames = { main: '^素笺 · 待办$', drawer: '^素笺快捷面板$' } as const;
export type WindowLabel = keyof typeof windowNames;

/**
 * A point of the first visible element the selector finds (its middle unless `within`
 * gives other fractions of its width and height), in X pixels of the root window.
 * The session must be on the page of that window.
 */
export async function screenPoint(
  display: InputDisplay,
  app: DesktopSession,
  label: WindowLabel,
  selector: string,
  within = { x: 0.5, y: 0.5 },
): Promise<{ x: number; y: number }> {
  const inPage = await waitFor(
    `${selector} on screen`,
    async () =>
      (await app.execute<{ x: number; y: number; scale: number } | null>(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0);
       if (!el) return null;
       el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
       const r = el.getBoundingClientRect();
       return { x: r.left + r.width * arguments[1], y: r.top + r.height * arguments[2], scale: window.devicePixelRatio || 1 };`,
        selector,
        within.x,
        within.y,
      )) ?? undefined,
  );
  // Where the window's client area starts on the root window. xdotool's search walks
  // every window, and one that goes meanwhile (a tooltip, a popup) fails the walk.
  const origin = await waitFor(`the ${label} window's place`, () => windowGeometry(display, windowNames[label]));
  return { x: origin.x + Math.round(inPage.x * inPage.scale), y: origin.y + Math.round(inPage.y * inPage.scale) };
}

/** Moves the real pointer to an element (found now) without clicking. */
export async function hover(display: InputDisplay, app: DesktopSession, label: WindowLabel, selector: string): Promise<void> {
  const at = await screenPoint(display, app, label, selector);
  display.x('xdotool', 'mousemove', String(at.x), String(at.y));
}

/** Clicks an element (found now) with the real pointer: a press and a release where it is on screen. */
export async function click(display: InputDisplay, app: DesktopSession, label: WindowLabel, selector: string): Promise<void> {
  const at = await screenPoint(display, app, label, selector);
  display.x('xdotool', 'mousemove', String(at.x), String(at.y), 'click', '1');
}

/** Moves the real pointer to a place of the root window. */
export function moveTo(display: InputDisplay, x: number, y: number): void {
  display.x('xdotool', 'mousemove', String(x), String(y));
}

/**
 * Presses keys on the real keyboard, one chord after another, to whichever window
 * has the keyboard: "Tab", "shift+Tab", "ctrl+z", "alt+F4", "Return".
 */
export function pressKeys(display: InputDisplay, ...chords: string[]): void {
  display.x('xdotool', 'key', '--clearmodifiers', ...chords);
}

/**
 * Types text on the real keyboard. xdotool maps a character that no key of the
 * layout gives (Chinese, say) to a spare key for the moment and maps the next such
 * character to the same key: on a busy machine the program can read the key after
 * the mapping moved on, and a character goes missing ("草稿" arrived as "草" in 1 of
 * 7 tries, pinned to two loaded cores). Text that must arrive whole is written with
 * the layout's own keys.
 */
export function typeText(display: InputDisplay, text: string, delayMs = 20): void {
  display.x('xdotool', 'type', '--clearmodifiers', '--delay', String(delayMs), text);
}

/** Waits until the page's focused element matches the selector and its window has the keyboard. */
export async function focusedOn(app: DesktopSession, selector: string): Promise<void> {
  await waitFor(`the keyboard in ${selector}`, () =>
    app.execute<boolean>('return document.hasFocus() && !!document.activeElement?.matches(arguments[0])', selector),
  );
}

/** The key releases the page has seen so far (a counter it keeps from the first call on). */
function releasesSeen(app: DesktopSession): Promise<number> {
  return app.execute<number>(
    `if (!window.__keyReleases) {
       window.__keyReleases = { n: 0 };
       window.addEventListener('keyup', () => { window.__keyReleases.n += 1; }, true);
     }
     return window.__keyReleases.n;`,
  );
}

/**
 * Presses keys as pressKeys does and waits until the page has seen every key of
 * them let go: by then it has handled the presses (a focus moved by Tab has moved).
 * The page must have the keyboard, or the wait fails.
 */
export async function pressKeysSeen(display: InputDisplay, app: DesktopSession, ...chords: string[]): Promise<void> {
  const before = await releasesSeen(app);
  const keys = chords.reduce((n, chord) => n + chord.split('+').length, 0);
  pressKeys(display, ...chords);
  await waitFor(`the page to see ${chords.join(' ')}`, async () => (await releasesSeen(app)) >= before + keys);
}
