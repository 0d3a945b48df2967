import type { KeyboardEvent as ReactKeyboardEvent } from 'react';

/** The key code engines report for a key press that an input method consumes. */
const imeProcessKeyCode = 229;

/** Enter that only commits an input-method composition (pinyin) is not a submit. */
export function isCompositionKey(e: ReactKeyboardEvent): boolean {
  return e.nativeEvent.isComposing || e.keyCode === imeProcessKeyCode;
}
