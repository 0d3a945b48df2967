// Reading a key press the same way in every engine the pages run in. The main
// window is WebKitGTK under X11, where some keys arrive in other forms than a
// browser gives them (measured with real X keys):
//
// - Shift+Tab is the X keysym ISO_Left_Tab, which WebKitGTK names "Unidentified"
//   (code "Tab", keyCode 9). A check of `key === 'Tab'` misses it, and the focus
//   walks out of a dialog backwards.
// - Every key an input method takes is "Unidentified" with keyCode 229, the Enter
//   that ends the composition among them: under pinyin (ibus) with `isComposing`
//   set, under GTK's own compose keys and Ctrl+Shift+U after `compositionend` with
//   it clear. Chromium names such a key "Process"; Safari gives "Enter" with keyCode
//   229 after `compositionend`.
// - Ctrl with Shift or Caps Lock gives the capital letter ("Z" for Ctrl+Shift+Z).
//
// Escape, Enter and keypad Enter, Delete, Backspace, the arrows (keypad ones too)
// and "/" arrive as a browser names them. Key handlers read keys through these
// functions only.
import type { KeyboardEvent as ReactKeyboardEvent } from 'react';

/** The parts of a key press these functions read: a DOM KeyboardEvent has them. */
export interface KeyPress {
  key: string;
  code: string;
  keyCode: number;
  isComposing: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** A DOM key event, React's wrapper of one, or the parts of one (in tests). */
export type AnyKeyEvent = KeyPress | ReactKeyboardEvent;

/** The key code engines report for a key press that an input method takes. */
const imeProcessKeyCode = 229;

/** Keys an engine leaves unnamed, named by their physical key. */
const namedByCode: Readonly<Record<string, string>> = { Tab: 'Tab' };

function parts(e: AnyKeyEvent): KeyPress {
  return 'nativeEvent' in e ? e.nativeEvent : e;
}

/**
 * The key a key press stands for, as `KeyboardEvent.key` names it ("Tab",
 * "Enter", "Escape", "ArrowLeft", "z"...). A press that belongs to an input
 * method's composition is "Process", whatever key it was: it types, it commits
 * or it cancels the composition, and is never a command of the page.
 */
export function pressedKey(e: AnyKeyEvent): string {
  const k = parts(e);
  if (k.isComposing || k.keyCode === imeProcessKeyCode || k.key === 'Process') return 'Process';
  if (k.key && k.key !== 'Unidentified') return k.key;
  return namedByCode[k.code] ?? 'Unidentified';
}

/** Ctrl (Cmd on a Mac) with `letter`, Shift and Caps Lock allowed. */
export function isCtrlLetter(e: AnyKeyEvent, letter: string): boolean {
  const k = parts(e);
  return (k.ctrlKey || k.metaKey) && pressedKey(k).toLowerCase() === letter;
}
