import { describe, expect, it } from 'vitest';
import { jumpViewTarget } from './useShellEvents';

// A summary reminder's click names a smart view; nothing else the event may carry
// (an inherited property's name included) switches the view.
describe('"jump-view" payloads', () => {
  it.each([
    ['overdue', 'overdue'],
    ['today', 'today'],
    ['toString', null],
    ['__proto__', null],
    ['Overdue', null],
    [7, null],
    [null, null],
  ] as const)('%j gives %j', (payload, key) => {
    expect(jumpViewTarget(payload)).toBe(key);
  });
});
