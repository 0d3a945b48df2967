import { describe, expect, it } from 'vitest';
import { autoScrollSpeed, autoScrollStep } from './autoScroll';
import { clampMenuPosition } from '../ui/ContextMenu';
import { autoScrollMaxPxPerFrame, autoScrollMinPxPerFrame, autoScrollZonePx, defaultRowGapPx } from './dragConstants';
import { dropCommit, dropOrder, rowGap } from './dragGesture';

// Five rows of 40 px with 6 px gaps, starting at 100; the others are laid out
// without the dragged row, so slot i spans 100 + i * 46 .. + 40.
const order = [1, 2, 3, 4, 5];
const heights = new Map(order.map((id) => [id, 40]));
const middleOf = (slot: number) => 100 + slot * 46 + 20;

describe('drop slot', () => {
  it.each([
    ['pointer in the upper half of its own slot', 3, middleOf(2) - 4, [1, 2, 3, 4, 5]],
    ['pointer on the middle of the next row laid out', 3, middleOf(2), [1, 2, 4, 3, 5]],
    ['pointer just past that middle', 3, middleOf(2) + 1, [1, 2, 4, 3, 5]],
    ['first row over the upper half of the third slot', 1, middleOf(2) - 10, [2, 3, 1, 4, 5]],
    ['first row over the lower half of the third slot', 1, middleOf(2) + 10, [2, 3, 4, 1, 5]],
    ['above the top', 4, 0, [4, 1, 2, 3, 5]],
    ['in the gap above the top row', 4, 99, [4, 1, 2, 3, 5]],
    ['below the end', 1, 2000, [2, 3, 4, 5, 1]],
  ])('%s', (_name, dragged, pointer, expected) => {
    expect(dropOrder(order, dragged, pointer, 100, heights, 6)).toEqual(expected);
  });

  it('a group of one keeps its order wherever the pointer goes', () => {
    for (const pointer of [-500, 0, 120, 5000]) expect(dropOrder([7], 7, pointer, 100, new Map([[7, 40]]), 6)).toEqual([7]);
  });

  it('treats rows of unknown height as flat', () => {
    // Flat rows at 100 and 106 (the gap still counts).
    expect(dropOrder([1, 2, 3], 3, 99, 100, new Map(), 6)).toEqual([3, 1, 2]);
    expect(dropOrder([1, 2, 3], 3, 103, 100, new Map(), 6)).toEqual([1, 3, 2]);
    expect(dropOrder([1, 2, 3], 3, 200, 100, new Map(), 6)).toEqual([1, 2, 3]);
  });
});

describe('row gap', () => {
  it('is read between the first two rows as they stand; a group of one gets the usual gap', () => {
    const tops = new Map([
      [1, 100],
      [2, 152],
      [3, 300],
    ]);
    const heights = new Map([
      [1, 40],
      [2, 40],
      [3, 40],
    ]);
    expect(rowGap([1, 2, 3], { tops, heights })).toBe(12);
    expect(rowGap([7], { tops: new Map([[7, 100]]), heights: new Map([[7, 40]]) })).toBe(defaultRowGapPx);
  });
});

describe('drop commit', () => {
  it.each([
    ['unchanged', [1, 2, 3], [1, 2, 3], 2, null],
    ['to the top', [3, 1, 2], [1, 2, 3], 3, { target: 1, position: 'above' }],
    ['below another', [2, 3, 1], [1, 2, 3], 1, { target: 3, position: 'below' }],
    ['a group of one', [1], [1], 1, null],
  ] as const)('%s', (_name, now, start, dragged, expected) => {
    expect(dropCommit([...now], [...start], dragged)).toEqual(expected);
  });
});

describe('auto-scroll step', () => {
  it('stays within its bounds and grows towards the edge', () => {
    const steps = [0, 14, 28, 42, 56, 80].map(autoScrollSpeed);
    for (const s of steps) {
      expect(s).toBeGreaterThanOrEqual(autoScrollMinPxPerFrame);
      expect(s).toBeLessThanOrEqual(autoScrollMaxPxPerFrame);
    }
    expect([...steps].sort((a, b) => a - b)).toEqual(steps);
    expect(autoScrollSpeed(autoScrollZonePx)).toBe(autoScrollMaxPxPerFrame);
  });

  it.each([
    ['in the middle', 300, 0],
    ['inside the top band', 120, -1],
    ['above the box', 10, -1],
    ['inside the bottom band', 480, 1],
    ['below the box', 900, 1],
  ])('%s', (_name, y, sign) => {
    expect(Math.sign(autoScrollStep(y, 100, 500))).toBe(sign);
  });

  it('moves at full speed once the pointer is past the edge', () => {
    expect(autoScrollStep(900, 100, 500)).toBe(autoScrollMaxPxPerFrame);
    expect(autoScrollStep(0, 100, 500)).toBe(-autoScrollMaxPxPerFrame);
  });
});

describe('menu placement', () => {
  it.each([
    ['fits as it is', [100, 100], [100, 100]],
    ['near the lower right corner', [790, 590], [800 - 176 - 8, 600 - 200 - 8]],
    ['near the right edge only', [700, 50], [800 - 176 - 8, 50]],
  ])('%s', (_name, [x, y], expected) => {
    const placed = clampMenuPosition(x, y, 176, 200, 800, 600);
    expect([placed.left, placed.top]).toEqual(expected);
  });

  it('keeps 8 px from the left and top when larger than the window', () => {
    expect(clampMenuPosition(50, 50, 900, 700, 800, 600)).toEqual({ left: 8, top: 8 });
  });
});
