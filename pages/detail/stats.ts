// The statistics view's figures, from one pass over each of the store's arrays.
// They count live top-level tasks only: subtasks and the recycle bin never count.
import type { ListRow, TagRow, TodoRow, TodoTagRow } from '../data';
import { dueEndText, formatLocalDate, formatLocalDateTime } from '../data/time';
import { priorityStyle } from '../ui/priorityStyles';

export interface TrendDay {
  date: string;
  count: number;
  weekday: string;
}

export interface ListSpread {
  name: string;
  total: number;
  done: number;
}

export interface PrioritySpread {
  p: number;
  name: string;
  count: number;
}

export interface TagUse {
  tag: TagRow;
  count: number;
}

export interface StatsSummary {
  total: number;
  doneCount: number;
  activeCount: number;
  rate: number;
  overdue: number;
  flagged: number;
  todayDone: number;
  trend: TrendDay[];
  maxTrend: number;
  byList: ListSpread[];
  prio: PrioritySpread[];
  topTags: TagUse[];
}

export interface StatsInput {
  todos: readonly TodoRow[];
  lists: readonly ListRow[];
  tags: readonly TagRow[];
  todoTags: readonly TodoTagRow[];
}

const weekdayChars = '日一二三四五六';
export const topTagCount = 6;

/**
 * The n local dates ending with today, oldest first. Steps the calendar day, not
 * 24-hour blocks, so a day of 23 or 25 hours (a DST change) is neither skipped nor
 * counted twice; noon keeps every step away from the hour that may not exist.
 */
export function lastDays(n: number, now: Date = new Date()): string[] {
  const days: string[] = [];
  for (let back = n - 1; back >= 0; back--) {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back, 12);
    days.push(formatLocalDate(d));
  }
  return days;
}

/**
 * done of total in whole per cent, halves rounded up. Integer arithmetic: in
 * floating point 23 / 40 * 100 is 57.49999…, which would round to 57.
 */
export function percent(done: number, total: number): number {
  if (total <= 0) return 0;
  return Math.floor((done * 200 + total) / (total * 2));
}

function weekdayOf(date: string): string {
  const [y, m, d] = date.split('-').map(Number);
  return `周${weekdayChars[new Date(y, m - 1, d, 12).getDay()]}`;
}

/** Tags by the number of open top-level tasks carrying them; ties keep the order of their first link. */
export function topTags(openIds: ReadonlySet<number>, tags: readonly TagRow[], links: readonly TodoTagRow[]): TagUse[] {
  const counts = new Map<number, number>();
  for (const link of links) {
    if (openIds.has(link.todo_id)) counts.set(link.tag_id, (counts.get(link.tag_id) ?? 0) + 1);
  }
  const byId = new Map(tags.map((t) => [t.id, t]));
  const uses: TagUse[] = [];
  for (const [tagId, count] of counts) {
    const tag = byId.get(tagId);
    if (tag) uses.push({ tag, count });
  }
  // Array sort is stable: equal counts stay in counting order.
  return uses.sort((a, b) => b.count - a.count).slice(0, topTagCount);
}

/** The summary as of `now`: one reading of the clock serves today's date, the week and overdue. */
export function computeStats({ todos, lists, tags, todoTags }: StatsInput, now: Date = new Date()): StatsSummary {
  const today = formatLocalDate(now);
  const nowLocal = formatLocalDateTime(now);
  const days = lastDays(7, now);
  const perDay = new Map(days.map((d) => [d, 0]));
  const perList = new Map(lists.map((l) => [l.id, { total: 0, done: 0 }]));
  const perPriority = new Map<number, number>([3, 2, 1, 0].map((p) => [p, 0]));
  const openIds = new Set<number>();
  let total = 0;
  let doneCount = 0;
  let overdue = 0;
  let flagged = 0;
  let todayDone = 0;

  for (const t of todos) {
    if (t.parent_id !== null) continue;
    total += 1;
    const list = perList.get(t.list_id);
    if (list) list.total += 1;
    // As isOverdue, against this computation's clock reading.
    if (t.due_at && !t.completed && dueEndText(t.due_at) < nowLocal) overdue += 1;
    if (t.completed) {
      doneCount += 1;
      if (list) list.done += 1;
      const day = (t.completed_at ?? '').slice(0, 10);
      if (day === today) todayDone += 1;
      const seen = perDay.get(day);
      if (seen !== undefined) perDay.set(day, seen + 1);
    } else {
      openIds.add(t.id);
      if (t.flagged) flagged += 1;
      const seen = perPriority.get(t.priority);
      if (seen !== undefined) perPriority.set(t.priority, seen + 1);
    }
  }

  const trend = days.map((date) => ({ date, count: perDay.get(date) ?? 0, weekday: weekdayOf(date) }));
  return {
    total,
    doneCount,
    activeCount: total - doneCount,
    rate: percent(doneCount, total),
    overdue,
    flagged,
    todayDone,
    trend,
    maxTrend: Math.max(1, ...trend.map((d) => d.count)),
    byList: lists.map((l) => ({ name: l.name, ...(perList.get(l.id) ?? { total: 0, done: 0 }) })),
    prio: [3, 2, 1, 0].map((p) => ({ p, name: priorityStyle(p).name, count: perPriority.get(p) ?? 0 })),
    topTags: topTags(openIds, tags, todoTags),
  };
}
