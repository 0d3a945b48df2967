import { describe, expect, it } from 'vitest';
import { followKeyboardFocus, type FocusDocument, type FocusHolder } from './useKeyboardFocus';

/** An element with one child, a node elsewhere, and a window whose keyboard the test moves. */
function fixture(start: { focusIn: 'element' | 'child' | 'elsewhere' | null; windowHasKeyboard: boolean }) {
  const child = new EventTarget();
  const elsewhere = new EventTarget();
  const el = Object.assign(new EventTarget(), {
    contains: (node: Node | null) => node === (el as unknown) || node === (child as unknown),
  }) as FocusHolder;
  const win = new EventTarget();
  const nodes = { element: el, child, elsewhere };
  let active: EventTarget | null = start.focusIn === null ? null : nodes[start.focusIn];
  let windowHasKeyboard = start.windowHasKeyboard;
  const doc: FocusDocument = {
    get activeElement() {
      return active as Element | null;
    },
    hasFocus: () => windowHasKeyboard,
  };
  const focusEvent = (type: string, relatedTarget: EventTarget | null) =>
    Object.assign(new Event(type, { bubbles: true }), { relatedTarget });

  // The events in the order a browser sends them, WebKitGTK's window changes included.
  const steps = {
    /** The focus moves to `to` (inside the element or not), the window keeping the keyboard. */
    focusTo(to: keyof typeof nodes) {
      const from = active;
      active = nodes[to];
      if (from && el.contains(from as Node)) el.dispatchEvent(focusEvent('focusout', active));
      if (el.contains(active as Node)) el.dispatchEvent(focusEvent('focusin', from));
    },
    /** Another window takes the keyboard: WebKitGTK tells the window alone. */
    windowLoses() {
      windowHasKeyboard = false;
      win.dispatchEvent(new Event('blur'));
    },
    windowGets() {
      windowHasKeyboard = true;
      win.dispatchEvent(new Event('focus'));
    },
    /** An element's own blur as the window's capture listeners see it: not the window's. */
    elementBlurSeenByWindow() {
      const blur = new Event('blur');
      Object.defineProperty(blur, 'target', { value: child });
      win.dispatchEvent(blur);
    },
  };
  const reports: boolean[] = [];
  const stop = followKeyboardFocus(el, (held) => reports.push(held), doc, win);
  return { steps, reports, stop };
}

type Step = 'windowLoses' | 'windowGets' | 'elementBlurSeenByWindow' | ['focusTo', 'element' | 'child' | 'elsewhere'];

describe('followKeyboardFocus', () => {
  it.each<[string, Parameters<typeof fixture>[0], Step[], boolean[]]>([
    [
      'a click into the element, another window, and back with the caret still in it',
      { focusIn: 'elsewhere', windowHasKeyboard: true },
      [['focusTo', 'element'], 'windowLoses', 'windowGets'],
      [true, false, true],
    ],
    [
      'the window coming back with the focus elsewhere',
      { focusIn: 'elsewhere', windowHasKeyboard: false },
      ['windowGets', 'windowLoses'],
      [],
    ],
    [
      'the focus moving within the element, then out of it',
      { focusIn: 'elsewhere', windowHasKeyboard: true },
      [
        ['focusTo', 'element'],
        ['focusTo', 'child'],
        ['focusTo', 'elsewhere'],
      ],
      [true, false],
    ],
    [
      'a focus given while another window has the keyboard, held once the window gets it',
      { focusIn: null, windowHasKeyboard: false },
      [['focusTo', 'element'], 'windowGets'],
      [true],
    ],
    [
      'already focused when followed',
      { focusIn: 'child', windowHasKeyboard: true },
      ['elementBlurSeenByWindow', 'windowLoses'],
      [true, false],
    ],
    [
      'focused, in a window without the keyboard, when followed',
      { focusIn: 'element', windowHasKeyboard: false },
      ['windowGets'],
      [true],
    ],
  ])('%s', (_, start, path, expected) => {
    const { steps, reports } = fixture(start);
    for (const step of path) {
      if (Array.isArray(step)) steps.focusTo(step[1]);
      else steps[step]();
    }
    expect(reports).toEqual(expected);
  });

  it('reports the loss when it stops while held, and nothing after', () => {
    const { steps, reports, stop } = fixture({ focusIn: 'element', windowHasKeyboard: true });
    stop();
    steps.windowLoses();
    steps.windowGets();
    expect(reports).toEqual([true, false]);
  });
});
