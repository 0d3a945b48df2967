import { describe, expect, it } from 'vitest';
import { replyBytes } from './core';

// The native side's table (tests/native/shell_commands_test.cpp): a backup is
// counted the same way on both sides of the bridge.
describe('the size of a reply carrying a text', () => {
  it.each([
    ['', 2],
    ['abc', 5],
    ['"\\', 6],
    ['\n\r\t', 8],
    ['\u0001\b\f', 20],
    ['\u007f/', 4],
    ['素笺', 14],
    ['😀', 14],
  ])('%j takes %i bytes', (text, size) => {
    expect(replyBytes(text)).toBe(size);
  });
});
