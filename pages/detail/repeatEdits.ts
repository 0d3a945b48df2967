// The repeat card's rule texts. A custom rule is "custom:" count ":" unit with
// the unit d, w, m or y.
export const customCountMin = 1;
export const customCountMax = 999;

export interface CustomRuleParts {
  /** The count as the field shows it: 1 when the stored text is 0 or no number. */
  count: number;
  /** The count exactly as stored, so a unit change rewrites nothing else. */
  countText: string;
  unit: string;
}

export function customRuleParts(rule: string | null): CustomRuleParts {
  const [, countText = '1', unit = 'd'] = (rule ?? '').split(':');
  const n = Number(countText);
  return { count: Number.isFinite(n) && n !== 0 && countText.trim() !== '' ? n : 1, countText, unit: unit || 'd' };
}

/**
 * A typed count as it may be stored: a whole number from 1 to 999. Stepping a
 * date by a fraction or by thousands of years gives no real next due, so such
 * input never reaches the rule; an empty or non-numeric text counts as 1.
 */
export function clampCustomCount(typed: string): number {
  const n = Number(typed);
  if (typed.trim() === '' || !Number.isFinite(n)) return customCountMin;
  return Math.min(customCountMax, Math.max(customCountMin, Math.trunc(n)));
}

export const customRule = (count: number | string, unit: string): string => `custom:${count}:${unit}`;

/** The rule written when the repeat select changes. */
export function ruleForKind(kind: string): string | null {
  if (kind === 'none') return null;
  if (kind === 'custom') return customRule(1, 'd');
  return kind;
}

export const repeatOptions: ReadonlyArray<readonly [string, string]> = [
  ['none', '永不'],
  ['daily', '每天'],
  ['weekly', '每周'],
  ['monthly', '每月'],
  ['yearly', '每年'],
  ['custom', '自定义…'],
];

export const customUnitOptions: ReadonlyArray<readonly [string, string]> = [
  ['d', '天'],
  ['w', '周'],
  ['m', '月'],
  ['y', '年'],
];
