import { describe, expect, it } from 'vitest';
import { swipeOffset, swipeTurn } from './OnboardingDialog';

// Past the first and the last page a swipe follows at a third of the pointer's
// travel, and that weighed offset is what must pass the 56 px threshold. The
// turn it asks for there changes no page, so the browser test cannot see it.
describe('a released swipe of the first-run guide', () => {
  it.each([
    { page: 1, dx: -56, axis: 'x', turn: null },
    { page: 1, dx: -57, axis: 'x', turn: 'next' },
    { page: 1, dx: 57, axis: 'x', turn: 'previous' },
    { page: 1, dx: -120, axis: 'y', turn: null },
    { page: 1, dx: -120, axis: null, turn: null },
    { page: 0, dx: 150, axis: 'x', turn: null },
    { page: 0, dx: 168, axis: 'x', turn: null },
    { page: 0, dx: 171, axis: 'x', turn: 'previous' },
    { page: 0, dx: -57, axis: 'x', turn: 'next' },
    { page: 3, dx: -168, axis: 'x', turn: null },
    { page: 3, dx: -171, axis: 'x', turn: 'next' },
    { page: 3, dx: 57, axis: 'x', turn: 'previous' },
  ] as const)('page $page, $dx px on axis $axis: $turn', ({ page, dx, axis, turn }) => {
    expect(swipeTurn(axis, swipeOffset(page, dx))).toBe(turn);
  });
});
