// Local time texts, repeat-rule arithmetic and the choice of due reminders.
// Every stored time is local wall-clock text; texts are compared as strings, so
// all forms here have fixed widths. Texts are always read by hand into local
// Dates: `new Date("YYYY-MM-DD")` would read them as UTC and shift the day.
import type { TodoRow } from './backend';

export const msPerDay = 24 * 60 * 60 * 1000;

export function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

export function formatLocalDate(d: Date): string {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function formatLocalDateTime(d: Date): string {
  return `${formatLocalDate(d)} ${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

export function nowText(): string {
  return formatLocalDateTime(new Date());
}

export function nowTextMs(): string {
  // One reading of the clock, so the milliseconds always belong to the seconds shown.
  const d = new Date();
  return `${formatLocalDateTime(d)}.${String(d.getMilliseconds()).padStart(3, '0')}`;
}

export function todayText(): string {
  return formatLocalDate(new Date());
}

export function dayOffsetText(n: number): string {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return formatLocalDate(d);
}

export function isToday(dateText: string): boolean {
  return dateText === todayText();
}

export function nextFullHour(): { date: string; time: string } {
  const d = new Date();
  d.setMinutes(0, 0, 0);
  d.setHours(d.getHours() + 1);
  return { date: formatLocalDate(d), time: `${pad2(d.getHours())}:00` };
}

const localTextPattern = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$/;

/**
 * Reads a local date, time or due text as a local Date; null when the text is
 * not one of those forms or names no real calendar moment (2025-02-30).
 */
export function parseLocalDateTime(text: string): Date | null {
  const m = localTextPattern.exec(text.trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = [m[1], m[2], m[3], m[4] ?? '0', m[5] ?? '0', m[6] ?? '0'].map(Number);
  const ms = m[7] ? Number(m[7].padEnd(3, '0')) : 0;
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return null;
  const date = new Date(y, mo - 1, d, h, mi, s, ms);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null;
  return date;
}

// The readers below take what a row holds. Rows reach the views mended
// (readable.ts), but a value of the wrong kind must never throw here either: a
// throw while drawing a card blanks the view. Such a value reads as no due and no rule.

export function dueEndText(due: string): string {
  if (typeof due !== 'string') return '';
  return due.length === 10 ? `${due} 23:59:59` : due;
}

export function dueLabel(due: string): string {
  if (typeof due !== 'string') return '';
  const date = due.slice(0, 10);
  const time = due.length > 10 ? due.slice(11, 16) : null;
  let label: string;
  if (date === todayText()) label = '今天';
  else if (date === dayOffsetText(1)) label = '明天';
  else if (date === dayOffsetText(-1)) label = '昨天';
  else label = `${Number(date.slice(5, 7))}月${Number(date.slice(8, 10))}日`;
  return time ? `${label} ${time}` : label;
}

export function isOverdue(due: string | null | undefined, completed: number | boolean): boolean {
  if (!due || typeof due !== 'string' || completed) return false;
  return dueEndText(due) < nowText();
}

export interface ParsedRepeatRule {
  type: string;
  n: number;
  unit: string;
}

export function parseRepeatRule(rule: string): ParsedRepeatRule {
  if (typeof rule !== 'string') return { type: 'none', n: 1, unit: 'd' };
  const parts = rule.split(':');
  if (parts[0] !== 'custom') return { type: rule, n: 1, unit: 'd' };
  const count = Number(parts[1]);
  return {
    type: 'custom',
    n: Number.isFinite(count) && count !== 0 && parts[1] !== undefined && parts[1].trim() !== '' ? count : 1,
    unit: parts[2] ? parts[2] : 'd',
  };
}

export function repeatKind(rule: string | null | undefined): string {
  if (!rule || typeof rule !== 'string') return 'none';
  if (rule.split(':')[0] === 'custom') return 'custom';
  return rule;
}

const fixedRuleLabels: Record<string, string> = { daily: '每天', weekly: '每周', monthly: '每月', yearly: '每年' };
const unitWords: Record<string, string> = { d: '天', w: '周', m: '月', y: '年' };

export function repeatLabel(rule: string | null | undefined): string {
  if (!rule || typeof rule !== 'string') return '永不';
  const parsed = parseRepeatRule(rule);
  if (parsed.type === 'custom') return `每 ${parsed.n} ${unitWords[parsed.unit] ?? '年'}`;
  return Object.hasOwn(fixedRuleLabels, parsed.type) ? fixedRuleLabels[parsed.type] : '永不';
}

/** Moves the date by k months, clamping the day to the new month's length. Changes `date`. */
export function addMonthsClamped(date: Date, k: number): Date {
  const day = date.getDate();
  date.setDate(1);
  date.setMonth(date.getMonth() + k);
  const monthLength = new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate();
  date.setDate(Math.min(day, monthLength));
  return date;
}

function addDays(date: Date, n: number): Date {
  // setDate works on the local calendar, so a step across a DST change keeps the wall time.
  date.setDate(date.getDate() + n);
  return date;
}

const knownTypes = new Set(['daily', 'weekly', 'monthly', 'yearly', 'custom']);

/** Moves the date by one step of the rule; an unknown rule leaves it as it is. Changes `date`. */
export function stepRepeat(date: Date, rule: string): Date {
  const parsed = parseRepeatRule(rule);
  const n = Math.trunc(parsed.n);
  switch (parsed.type) {
    case 'daily':
      return addDays(date, 1);
    case 'weekly':
      return addDays(date, 7);
    case 'monthly':
      return addMonthsClamped(date, 1);
    case 'yearly':
      return addMonthsClamped(date, 12);
    case 'custom':
      if (parsed.unit === 'd') return addDays(date, n);
      if (parsed.unit === 'w') return addDays(date, 7 * n);
      if (parsed.unit === 'm') return addMonthsClamped(date, n);
      return addMonthsClamped(date, 12 * n);
    default:
      return date;
  }
}

const maxRepeatSteps = 10000;

/**
 * The due of a repeating task's next instance: the first step of the rule that
 * lies after now (at least one step). Null when there is no usable rule, the due
 * cannot be read, or no step moves forward within 10,000 steps.
 */
export function nextDueAt(due: string, rule: string | null | undefined): string | null {
  if (!rule || rule === 'none' || typeof rule !== 'string' || typeof due !== 'string') return null;
  // A rule this code cannot step would leave the due where it is: no next instance.
  if (!knownTypes.has(parseRepeatRule(rule).type)) return null;
  const date = parseLocalDateTime(dueEndText(due));
  if (!date) return null;
  const now = Date.now();
  let steps = 0;
  do {
    const before = date.getTime();
    stepRepeat(date, rule);
    steps += 1;
    // A count that does not move forward would repeat the same due for ever.
    if (steps > maxRepeatSteps || date.getTime() <= before) return null;
  } while (date.getTime() <= now);
  return formatLocalDateTime(date);
}

const weekdayNames = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

export function dayGroupLabel(dateText: string): string {
  const date = parseLocalDateTime(dateText.slice(0, 10));
  if (!date) return dateText;
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  const diff = Math.round((date.getTime() - today.getTime()) / msPerDay);
  const dayText = `${date.getMonth() + 1}月${date.getDate()}日`;
  if (diff === 0) return `今天 · ${dayText}`;
  if (diff === 1) return `明天 · ${dayText}`;
  if (diff === -1) return `昨天 · ${dayText}`;
  return `${dayText} ${weekdayNames[date.getDay()]}`;
}

export interface DueReminder {
  todo: TodoRow;
  parentTitle: string | null;
}

export function selectDueReminders(todos: readonly TodoRow[], now: string): DueReminder[] {
  const byId = new Map(todos.map((t) => [t.id, t]));
  const due: DueReminder[] = [];
  for (const todo of todos) {
    if (todo.completed || todo.notified_at || typeof todo.due_at !== 'string' || !todo.due_at) continue;
    if (dueEndText(todo.due_at) > now) continue;
    const parent = todo.parent_id !== null ? byId.get(todo.parent_id) : undefined;
    due.push({ todo, parentTitle: parent ? parent.title : null });
  }
  return due;
}
