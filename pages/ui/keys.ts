import type { KeyboardEvent as ReactKeyboardEvent } from 'react';

/** Enter that only commits an input-method composition (pinyin) is not a submit. */
export function isCompositionKey(e: ReactKeyboardEvent): boolean {
  return e.nativeEvent.isComposing || e.keyCode === 229;
}
