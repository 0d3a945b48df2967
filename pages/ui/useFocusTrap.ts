// Keyboard focus for dialogs and side panels. While one is open it takes the
// focus, Tab and Shift+Tab step through its own controls only (wrapping at
// either end), and when it closes the focus goes back to where it was before
// it opened — so a keyboard user never lands on controls hidden behind a
// backdrop, such as a card's "完成" or "删除" under the settings.
//
// Open traps form a stack: only the newest one (a confirmation drawn over the
// settings, the image preview over the detail panel) acts on Tab. Tab is taken
// in the capture phase on the window, before any component's own key handling,
// and every step is chosen here rather than by the browser, so no stop the
// browser would add (a scrolling box, a control behind the backdrop) escapes.
//
// A stop reached by Tab is shown as the keyboard's: focused with `focusVisible`, as
// WebKit otherwise leaves a focus moved by script unmarked after any click (so no
// ring would ever show), and scrolled into sight inside the scrolling boxes between
// it and the trap. Only those boxes move: focus()'s own scrolling would also shift
// boxes that clip without scrolling, a panel still sliding in among them.
import { useEffect, type RefObject } from 'react';
import { pressedKey } from './keys';
import { revealInside } from './reveal';

const candidateSelector = [
  'a[href]',
  'button',
  'input:not([type="hidden"])',
  'select',
  'textarea',
  'summary',
  'iframe',
  '[tabindex]',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

const openTraps: HTMLElement[] = [];

/** The elements Tab stops at inside `container`, in document order. */
export function tabStops(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(candidateSelector)).filter(
    (el) =>
      el.tabIndex >= 0 &&
      !el.matches(':disabled') &&
      !el.closest('[inert]') &&
      el.getClientRects().length > 0 &&
      getComputedStyle(el).visibility !== 'hidden',
  );
}

function focusQuietly(el: HTMLElement): void {
  // A panel still sliding in sits off-screen: focusing it must not scroll anything.
  el.focus({ preventScroll: true });
}

/** FocusOptions with `focusVisible`, which the DOM types here do not know yet. */
type KeyboardFocusOptions = FocusOptions & { focusVisible?: boolean };

/** Focuses a stop that Tab led to: marked as the keyboard's focus, and in sight. */
function focusByKeyboard(el: HTMLElement, container: HTMLElement): void {
  const options: KeyboardFocusOptions = { preventScroll: true, focusVisible: true };
  el.focus(options);
  revealInside(el, container);
}

/** The stop that Tab (or Shift+Tab) leads to from `from`, wrapping at the ends. */
function nextStop(stops: HTMLElement[], from: Element | null, container: HTMLElement, backwards: boolean): HTMLElement {
  const index = from ? stops.indexOf(from as HTMLElement) : -1;
  if (index >= 0) return stops[(index + (backwards ? stops.length - 1 : 1)) % stops.length];
  if (!from || from === container || !container.contains(from)) return backwards ? stops[stops.length - 1] : stops[0];
  // Focus on something inside that is no stop itself: go by document order.
  const follows = (el: HTMLElement) => (from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  if (backwards) return [...stops].reverse().find((el) => !follows(el)) ?? stops[stops.length - 1];
  return stops.find(follows) ?? stops[0];
}

/**
 * Traps the keyboard focus in the element of `ref` while `active`. The element
 * itself takes the focus when the trap starts (give it `tabIndex={-1}`), unless
 * the focus is already inside it.
 */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, active = true): void {
  useEffect(() => {
    const container = ref.current;
    if (!active || !container) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openTraps.push(container);
    if (!container.contains(document.activeElement)) {
      if (!container.hasAttribute('tabindex')) container.tabIndex = -1;
      focusQuietly(container);
    }

    const onKey = (e: KeyboardEvent) => {
      if (pressedKey(e) !== 'Tab' || e.ctrlKey || e.altKey || e.metaKey) return;
      if (openTraps[openTraps.length - 1] !== container) return;
      e.preventDefault();
      const stops = tabStops(container);
      if (stops.length === 0) focusQuietly(container);
      else focusByKeyboard(nextStop(stops, document.activeElement, container, e.shiftKey), container);
    };
    window.addEventListener('keydown', onKey, true);

    return () => {
      window.removeEventListener('keydown', onKey, true);
      const at = openTraps.lastIndexOf(container);
      if (at >= 0) openTraps.splice(at, 1);
      // Give the focus back only when it is still ours to give: inside the closed
      // element, or lost with it. A focus the user moved elsewhere stays there.
      const now = document.activeElement;
      const ours = now === null || now === document.body || container.contains(now);
      if (!ours) return;
      if (before?.isConnected) focusQuietly(before);
      else if (openTraps.length > 0) focusQuietly(openTraps[openTraps.length - 1]);
    };
  }, [ref, active]);
}
