// Whether an element holds the keyboard: it has the focus and its window has the
// keyboard. An element's own focus and blur events do not tell that in WebKitGTK:
// when its window loses the keyboard the page gets the window's `blur` but the
// focused element gets none (document.activeElement stays on it), and when the
// window gets the keyboard back only the window's `focus` comes. State kept from an
// element's own events therefore stays "focused" for good once the user has gone
// to another window. Here the window's loss counts as leaving the element, and its
// return with the focus still inside the element as entering it again.
import { useCallback, useRef, type RefCallback } from 'react';
import { useLatest } from './useLatest';

/** What `followKeyboardFocus` needs of the element: its events and what it contains. */
export interface FocusHolder extends EventTarget {
  contains(other: Node | null): boolean;
}

/** What it needs of the document: where the focus is and whether the window has the keyboard. */
export interface FocusDocument {
  readonly activeElement: Element | null;
  hasFocus(): boolean;
}

/**
 * Tells `report` each change of whether `el` (or an element inside it) holds the
 * keyboard, starting with how things are now when it holds it. Returns the stop,
 * which reports the loss of a keyboard still held.
 */
export function followKeyboardFocus(
  el: FocusHolder,
  report: (held: boolean) => void,
  doc: FocusDocument = document,
  win: EventTarget = window,
): () => void {
  let held = false;
  const change = (next: boolean) => {
    if (next === held) return;
    held = next;
    report(next);
  };
  const inside = (node: EventTarget | null) => node !== null && el.contains(node as Node);
  const onFocusIn = () => change(doc.hasFocus());
  // Focus moving between elements inside stays held.
  const onFocusOut = (e: Event) => change(inside((e as FocusEvent).relatedTarget) && doc.hasFocus());
  // An element's own focus and blur reach the window only in the capture phase; these are the window's.
  const onWindowBlur = (e: Event) => {
    if (e.target === win) change(false);
  };
  const onWindowFocus = (e: Event) => {
    if (e.target === win) change(inside(doc.activeElement));
  };
  el.addEventListener('focusin', onFocusIn);
  el.addEventListener('focusout', onFocusOut);
  win.addEventListener('blur', onWindowBlur);
  win.addEventListener('focus', onWindowFocus);
  change(inside(doc.activeElement) && doc.hasFocus());
  return () => {
    el.removeEventListener('focusin', onFocusIn);
    el.removeEventListener('focusout', onFocusOut);
    win.removeEventListener('blur', onWindowBlur);
    win.removeEventListener('focus', onWindowFocus);
    change(false);
  };
}

/**
 * A ref for an element whose holding of the keyboard `onChange` follows (see
 * `followKeyboardFocus`); an element that goes away while it held the keyboard
 * reports the loss. `onChange` may change from render to render.
 */
export function useKeyboardFocus<T extends HTMLElement>(onChange: (held: boolean) => void): RefCallback<T> {
  const latest = useLatest(onChange);
  const stop = useRef<(() => void) | null>(null);
  return useCallback(
    (el: T | null) => {
      stop.current?.();
      stop.current = el ? followKeyboardFocus(el, (held) => latest.current(held)) : null;
    },
    [latest],
  );
}
