import { describe, expect, it } from 'vitest';
import { nextDueAt } from '../data/time';
import { clampCustomCount, customRule, customRuleParts, ruleForKind } from './repeatEdits';

describe('the custom repeat count', () => {
  it.each([
    ['3', 3],
    ['', 1],
    ['0', 1],
    ['-4', 1],
    ['abc', 1],
    ['2.5', 2],
    ['0.5', 1],
    ['999', 999],
    ['8000', 999],
    ['1e9', 999],
  ])('typed %j is stored as %i', (typed, stored) => {
    expect(clampCustomCount(typed)).toBe(stored);
  });

  it('any typed count gives a rule with a real next due', () => {
    for (const typed of ['8000', '2.5', '1e9']) {
      for (const unit of ['d', 'w', 'm', 'y']) {
        const next = nextDueAt('2026-03-10 09:00:00', customRule(clampCustomCount(typed), unit));
        expect(next).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
      }
    }
  });

  it('reads a stored rule as the field shows it, a larger stored count as it is', () => {
    expect(customRuleParts('custom:3:w')).toEqual({ count: 3, countText: '3', unit: 'w' });
    expect(customRuleParts('custom:0:m')).toEqual({ count: 1, countText: '0', unit: 'm' });
    expect(customRuleParts('custom:x:y')).toEqual({ count: 1, countText: 'x', unit: 'y' });
    expect(customRuleParts('custom:5000:d')).toEqual({ count: 5000, countText: '5000', unit: 'd' });
    expect(customRuleParts('custom')).toEqual({ count: 1, countText: '1', unit: 'd' });
  });

  it('the select writes none as no rule and custom as every day', () => {
    expect(ruleForKind('none')).toBeNull();
    expect(ruleForKind('custom')).toBe('custom:1:d');
    expect(ruleForKind('weekly')).toBe('weekly');
  });
});
