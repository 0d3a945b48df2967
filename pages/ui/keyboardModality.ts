// Whether the user is moving through the page with the keyboard: the root element
// carries `data-keyboard` from a Tab (or Shift+Tab) until the next pointer press.
// A text field matches :focus-visible however it got the focus, so the stylesheet
// rings a text field only while this mark is on: one reached by Tab shows where the
// keyboard is, one clicked into keeps its own look.
import { pressedKey } from './keys';

export const keyboardMark = 'data-keyboard';

/** Follows the keyboard's use on the window for the page's lifetime. */
export function followKeyboardModality(win: Window = window): void {
  const root = win.document.documentElement;
  win.addEventListener(
    'keydown',
    (e) => {
      if (pressedKey(e) === 'Tab') root.setAttribute(keyboardMark, '');
    },
    true,
  );
  win.addEventListener('pointerdown', () => root.removeAttribute(keyboardMark), true);
}
