import { describe, expect, it } from 'vitest';
import { avatarChar, nextCollapseState, type CollapseEvent, type CollapseState } from './sidebarLayout';

const expanded: CollapseState = { collapsed: false, autoCollapsed: false, userExpanded: false };
const run = (start: CollapseState, events: CollapseEvent[]) => events.reduce(nextCollapseState, start);
const resize = (width: number): CollapseEvent => ({ type: 'resize', width });
const toggle = (width: number): CollapseEvent => ({ type: 'toggle', width });

describe('nextCollapseState', () => {
  it.each<[string, CollapseState, CollapseEvent[], boolean]>([
    ['a narrow window collapses an expanded sidebar', expanded, [resize(1200), resize(900)], true],
    ['the gap between the thresholds changes nothing', expanded, [resize(900), resize(1000)], true],
    ['a wide window expands what the rule collapsed', expanded, [resize(900), resize(1000), resize(1020)], false],
    [
      'a sidebar collapsed by hand stays collapsed when the window widens',
      expanded,
      [toggle(1200), resize(900), resize(1400)],
      true,
    ],
    [
      'expanding by hand in a narrow window survives narrow resizes',
      expanded,
      [resize(900), toggle(900), resize(700), resize(1019)],
      false,
    ],
    ['reaching 1020 px forgets the hand-made expansion', expanded, [resize(900), toggle(900), resize(1020), resize(900)], true],
    ['a stored collapse is not undone by a wide start', { ...expanded, collapsed: true }, [resize(1400)], true],
    [
      'closing the overlay collapses and forgets both reasons',
      expanded,
      [resize(500), toggle(500), { type: 'closeOverlay' }, resize(1400)],
      true,
    ],
  ])('%s', (_, start, events, collapsed) => {
    expect(run(start, events).collapsed).toBe(collapsed);
  });

  it('the search button expands without touching the flags', () => {
    const auto = run(expanded, [resize(900)]);
    expect(nextCollapseState(auto, { type: 'expand' })).toEqual({ ...auto, collapsed: false });
  });
});

describe('avatarChar', () => {
  it.each([
    ['工作', '工'],
    ['😀 生活', '😀'],
    ['𠀀字', '𠀀'],
    ['abc', 'a'],
    ['', ''],
  ])('%s → %s', (name, first) => {
    expect(avatarChar(name)).toBe(first);
  });
});
