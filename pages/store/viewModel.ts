// What the task list shows for a view, and the sidebar's badge counts: pure
// functions over the store's rows and the current local date and time.
import { dayGroupLabel, dueEndText, nowText, todayText } from '../data';
import type { ListRow, TagRow, TodoRow, TodoTagRow } from '../data';
import type { SmartViewKey, ViewSelector } from './types';

export interface ListGroup {
  list: ListRow;
  items: TodoRow[];
}

export interface DateGroup {
  label: string;
  items: TodoRow[];
}

export interface TaskViewModel {
  title: string;
  groups: ListGroup[] | null;
  doneGroups: ListGroup[] | null;
  dateGroups: DateGroup[] | null;
  mainDone: boolean;
  activeItems: TodoRow[];
  doneItems: TodoRow[];
  showDoneSection: boolean;
}

export interface SmartCounts {
  all: number;
  today: number;
  upcoming: number;
  flagged: number;
  overdue: number;
  completed: number;
}

export const smartViewTitles: Readonly<Record<SmartViewKey, string>> = {
  all: '全部',
  today: '今天',
  upcoming: '计划',
  flagged: '旗标',
  overdue: '逾期',
  completed: '已完成',
};

export const unknownListName = '未知列表';

/** The name of a list by id, or "未知列表" when it is not among `lists`. */
export function listNameOf(lists: readonly ListRow[], id: number): string {
  return lists.find((l) => l.id === id)?.name ?? unknownListName;
}
const unknownDayLabel = '未知时间';
/** Where a list that is not among the given lists sorts: after the first 99. */
const unknownListPosition = 99;
const dateTextPattern = /^\d{4}-\d{2}-\d{2}$/;

/**
 * The day tests of one call, with today and now read once: reading the clock per
 * row would dominate the cost on a large list.
 */
interface Clock {
  today: string;
  now: string;
}

function readClock(): Clock {
  return { today: todayText(), now: nowText() };
}

export const isDone = (t: TodoRow) => t.completed !== 0;
const isDueToday = (t: TodoRow, clock: Clock) => t.due_at !== null && t.due_at.slice(0, 10) === clock.today;
const isOverdueAt = (t: TodoRow, clock: Clock) => !!t.due_at && !isDone(t) && dueEndText(t.due_at) < clock.now;

function splitWith(key: SmartViewKey, rows: TodoRow[], clock: Clock): [TodoRow[], TodoRow[]] {
  const open: TodoRow[] = [];
  const done: TodoRow[] = [];
  for (const t of rows) {
    const completed = isDone(t);
    let take: boolean;
    switch (key) {
      case 'all':
        take = true;
        break;
      case 'today':
        take = isDueToday(t, clock);
        break;
      case 'upcoming':
        take = !!t.due_at;
        break;
      case 'flagged':
        take = t.flagged !== 0;
        break;
      case 'overdue':
        take = !completed && isOverdueAt(t, clock);
        break;
      case 'completed':
        take = completed;
        break;
    }
    if (!take) continue;
    (completed ? done : open).push(t);
  }
  return [open, done];
}

/** The open rows and the completed rows of a smart view. */
export function splitSmartView(key: SmartViewKey, rows: TodoRow[]): [TodoRow[], TodoRow[]] {
  return splitWith(key, rows, readClock());
}

function unknownList(id: number): ListRow {
  return { id, name: unknownListName, sort_order: 0, is_default: 0, created_at: '' };
}

/** Rows gathered by list, the groups in sidebar order; unknown lists after the first 99. */
export function groupByList(rows: TodoRow[], lists: ListRow[]): ListGroup[] {
  const position = new Map<number, number>();
  const byId = new Map<number, ListRow>();
  lists.forEach((l, i) => {
    if (!position.has(l.id)) position.set(l.id, i);
    byId.set(l.id, l);
  });
  const groups = new Map<number, TodoRow[]>();
  for (const t of rows) {
    const items = groups.get(t.list_id);
    if (items) items.push(t);
    else groups.set(t.list_id, [t]);
  }
  const pos = (id: number) => position.get(id) ?? unknownListPosition;
  return [...groups.entries()]
    .sort((a, b) => pos(a[0]) - pos(b[0]))
    .map(([id, items]) => ({ list: byId.get(id) ?? unknownList(id), items }));
}

/** The label of a completion day; days of another year carry the year in front. */
export function completedDayLabel(date: string): string {
  const label = dayGroupLabel(date);
  const year = date.slice(0, 4);
  return year === String(new Date().getFullYear()) ? label : `${year}年 · ${label}`;
}

/** Groups rows by a day key in the order of their first rows; null keys share one group. */
function groupByDay(rows: TodoRow[], dayOf: (t: TodoRow) => string | null, labelOf: (day: string) => string): DateGroup[] {
  const groups = new Map<string | null, TodoRow[]>();
  for (const t of rows) {
    const day = dayOf(t);
    const items = groups.get(day);
    if (items) items.push(t);
    else groups.set(day, [t]);
  }
  return [...groups.entries()].map(([day, items]) => ({
    label: day === null ? unknownDayLabel : labelOf(day),
    items,
  }));
}

function completionDay(t: TodoRow): string | null {
  const source = t.completed_at ?? t.updated_at;
  if (!source) return null;
  const day = source.slice(0, 10);
  return dateTextPattern.test(day) ? day : null;
}

/** The search's test of a task; null without a search, when every task passes. */
function matcher(search: string, tags: TagRow[], todoTags: TodoTagRow[]): ((t: TodoRow) => boolean) | null {
  const query = search.trim().toLowerCase();
  if (!query) return null;
  const tagNames = new Map(tags.map((tag) => [tag.id, tag.name.toLowerCase()]));
  const tagText = new Map<number, string>();
  for (const link of todoTags) {
    const name = tagNames.get(link.tag_id);
    if (name === undefined) continue;
    tagText.set(link.todo_id, `${tagText.get(link.todo_id) ?? ''} ${name}`);
  }
  return (t) =>
    t.title.toLowerCase().includes(query) || t.note.toLowerCase().includes(query) || (tagText.get(t.id) ?? '').includes(query);
}

function tagsTitle(ids: number[], tags: TagRow[]): string {
  const names = ids.map((id) => tags.find((tag) => tag.id === id)).filter((tag): tag is TagRow => !!tag);
  return names.length > 0 ? names.map((tag) => tag.name).join(' + ') : '标签';
}

function carryingAll(rows: TodoRow[], ids: number[], todoTags: TodoTagRow[]): TodoRow[] {
  const wanted = [...new Set(ids)];
  const tagsOf = new Map<number, Set<number>>();
  for (const link of todoTags) {
    const set = tagsOf.get(link.todo_id);
    if (set) set.add(link.tag_id);
    else tagsOf.set(link.todo_id, new Set([link.tag_id]));
  }
  return rows.filter((t) => {
    const carried = tagsOf.get(t.id);
    return !!carried && wanted.every((id) => carried.has(id));
  });
}

function emptyModel(title: string): TaskViewModel {
  return {
    title,
    groups: [],
    doneGroups: null,
    dateGroups: null,
    mainDone: false,
    activeItems: [],
    doneItems: [],
    showDoneSection: true,
  };
}

/** The task list's content for a view: which tasks, grouped how, under which title. */
export function buildTaskView(
  view: ViewSelector,
  lists: ListRow[],
  todos: TodoRow[],
  search: string,
  tags: TagRow[] = [],
  todoTags: TodoTagRow[] = [],
): TaskViewModel {
  if (view.type === 'stats') return emptyModel('');
  const clock = readClock();
  const matcherOrNull = matcher(search, tags, todoTags);
  // Without a search the lists are taken as they are, not copied row by row.
  const matching = (rows: TodoRow[]) => (matcherOrNull ? rows.filter(matcherOrNull) : rows);
  const topLevel = todos.filter((t) => t.parent_id === null);

  let title: string;
  let open: TodoRow[];
  let done: TodoRow[];
  if (view.type === 'list') {
    title = listNameOf(lists, view.id);
    const inList = topLevel.filter((t) => t.list_id === view.id);
    open = inList.filter((t) => !isDone(t));
    done = inList.filter(isDone);
  } else if (view.type === 'tags') {
    title = tagsTitle(view.ids, tags);
    const tagged = carryingAll(topLevel, view.ids, todoTags);
    open = tagged.filter((t) => !isDone(t));
    done = tagged.filter(isDone);
  } else {
    title = smartViewTitles[view.key];
    [open, done] = splitWith(view.key, topLevel, clock);
  }

  if (view.type === 'smart' && view.key === 'completed') {
    const sorted = done.slice().sort((a, b) => {
      const ka = a.completed_at ?? '';
      const kb = b.completed_at ?? '';
      if (ka !== kb) return ka < kb ? 1 : -1;
      return b.id - a.id;
    });
    const shown = matching(sorted);
    return {
      title,
      groups: null,
      doneGroups: null,
      dateGroups: groupByDay(shown, completionDay, completedDayLabel),
      mainDone: true,
      activeItems: [],
      doneItems: shown,
      showDoneSection: false,
    };
  }

  open = matching(open);
  done = matching(done);

  if (view.type === 'smart' && view.key === 'upcoming') {
    // Text order puts a date alone before the same day's timed tasks.
    const sorted = open.slice().sort((a, b) => {
      const da = a.due_at ?? '';
      const db = b.due_at ?? '';
      return da < db ? -1 : da > db ? 1 : 0;
    });
    return {
      title,
      groups: null,
      doneGroups: null,
      dateGroups: groupByDay(sorted, (t) => (t.due_at ?? '').slice(0, 10), dayGroupLabel),
      mainDone: false,
      activeItems: sorted,
      doneItems: [],
      showDoneSection: false,
    };
  }

  const groupsDone =
    view.type === 'tags' || (view.type === 'smart' && (view.key === 'all' || view.key === 'today' || view.key === 'flagged'));
  return {
    title,
    groups: groupByList(open, lists),
    doneGroups: groupsDone ? groupByList(done, lists) : null,
    dateGroups: null,
    mainDone: false,
    activeItems: open,
    doneItems: done,
    showDoneSection: true,
  };
}

/** The sidebar's badges: open top-level tasks per smart view, and completed ones. */
export function countSmartViews(todos: TodoRow[]): SmartCounts {
  const clock = readClock();
  const counts: SmartCounts = { all: 0, today: 0, upcoming: 0, flagged: 0, overdue: 0, completed: 0 };
  for (const t of todos) {
    if (t.parent_id !== null) continue;
    if (isDone(t)) {
      counts.completed += 1;
      continue;
    }
    counts.all += 1;
    if (t.due_at) {
      counts.upcoming += 1;
      if (isDueToday(t, clock)) counts.today += 1;
      if (isOverdueAt(t, clock)) counts.overdue += 1;
    }
    if (t.flagged !== 0) counts.flagged += 1;
  }
  return counts;
}
