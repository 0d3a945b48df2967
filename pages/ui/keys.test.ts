import { describe, expect, it } from 'vitest';
import { isCtrlLetter, pressedKey, type AnyKeyEvent, type KeyPress } from './keys';

// The forms keys arrive in: WebKitGTK's as measured with real X keys (xdotool) in
// the desktop program (pinyin through ibus, GTK's own input method), and a
// browser's (Chromium, Firefox, Safari).
const press = (key: string, code: string, keyCode: number, more: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  keyCode,
  isComposing: false,
  ctrlKey: false,
  metaKey: false,
  ...more,
});

describe('pressedKey', () => {
  it.each<[string, KeyPress, string]>([
    ['Tab, and Shift+Tab in a browser', press('Tab', 'Tab', 9), 'Tab'],
    ['Shift+Tab, WebKitGTK (the keysym ISO_Left_Tab)', press('Unidentified', 'Tab', 9), 'Tab'],
    ['Escape', press('Escape', 'Escape', 27), 'Escape'],
    ['Enter', press('Enter', 'Enter', 13), 'Enter'],
    ['keypad Enter', press('Enter', 'NumpadEnter', 13), 'Enter'],
    ['Delete', press('Delete', 'Delete', 46), 'Delete'],
    ['keypad Delete', press('Delete', 'NumpadDecimal', 46), 'Delete'],
    ['Backspace', press('Backspace', 'Backspace', 8), 'Backspace'],
    ['ArrowLeft', press('ArrowLeft', 'ArrowLeft', 37), 'ArrowLeft'],
    ['keypad ArrowRight (Num Lock off)', press('ArrowRight', 'Numpad6', 39), 'ArrowRight'],
    ['"/"', press('/', 'Slash', 191), '/'],
    ['keypad "/"', press('/', 'NumpadDivide', 111), '/'],
    ['a key WebKitGTK cannot name, with no code either', press('Unidentified', '', 0), 'Unidentified'],
    // Input methods: every key they take, the Enter that ends the composition too.
    [
      'a key inside a pinyin composition, the Enter or Escape ending it too, WebKitGTK',
      press('Unidentified', 'Unidentified', 229, { isComposing: true }),
      'Process',
    ],
    [
      'the first key of a composition, or the Enter ending a Ctrl+Shift+U one (after compositionend), WebKitGTK',
      press('Unidentified', 'Unidentified', 229),
      'Process',
    ],
    ['a key an input method takes, Chromium', press('Process', 'KeyN', 229, { isComposing: true }), 'Process'],
    [
      'the Enter ending a composition, a browser that sets isComposing',
      press('Enter', 'Enter', 13, { isComposing: true }),
      'Process',
    ],
    ['the Enter ending a composition, Safari (after compositionend)', press('Enter', 'Enter', 229), 'Process'],
    ['Escape cancelling a composition, a browser', press('Escape', 'Escape', 27, { isComposing: true }), 'Process'],
  ])('%s', (_, e, expected) => {
    expect(pressedKey(e)).toBe(expected);
  });

  it("reads React's wrapper through its native event, which alone tells a composition", () => {
    const wrap = (key: string, nativeEvent: KeyPress) => ({ key, nativeEvent }) as unknown as AnyKeyEvent;
    expect(pressedKey(wrap('Tab', press('Unidentified', 'Tab', 9)))).toBe('Tab');
    expect(pressedKey(wrap('Enter', press('Enter', 'Enter', 13, { isComposing: true })))).toBe('Process');
  });
});

describe('isCtrlLetter', () => {
  it.each<[string, KeyPress, string, boolean]>([
    ['Ctrl+Z', press('z', 'KeyZ', 90, { ctrlKey: true }), 'z', true],
    ['Ctrl+Shift+Z', press('Z', 'KeyZ', 90, { ctrlKey: true }), 'z', true],
    ['Ctrl+Z with Caps Lock on', press('Z', 'KeyZ', 90, { ctrlKey: true }), 'z', true],
    ['Cmd+Z', press('z', 'KeyZ', 90, { metaKey: true }), 'z', true],
    ['Ctrl+F', press('f', 'KeyF', 70, { ctrlKey: true }), 'f', true],
    ['Ctrl+N for F', press('n', 'KeyN', 78, { ctrlKey: true }), 'f', false],
    ['Z without Ctrl (Super+Z in WebKitGTK sets no modifier)', press('z', 'KeyZ', 90), 'z', false],
    ['Ctrl+Shift+U starting a code point, WebKitGTK', press('Unidentified', 'Unidentified', 229, { ctrlKey: true }), 'u', false],
  ])('%s', (_, e, letter, expected) => {
    expect(isCtrlLetter(e, letter)).toBe(expected);
  });
});
