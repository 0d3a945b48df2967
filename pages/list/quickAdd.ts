import type { ListRow } from '../data/backend';
import type { ViewSelector } from '../store/types';

export interface QuickAddPrefs {
  hasDate: boolean;
  hasTime: boolean;
}

export const quickPrefsKey = 'brisklist-quick-prefs';
export const defaultQuickPrefs: QuickAddPrefs = { hasDate: true, hasTime: false };

export function loadQuickPrefs(): QuickAddPrefs {
  try {
    const raw = localStorage.getItem(quickPrefsKey);
    if (raw === null) return { ...defaultQuickPrefs };
    const parsed: unknown = JSON.parse(raw);
    if (parsed && typeof parsed === 'object' && typeof (parsed as { hasDate?: unknown }).hasDate === 'boolean') {
      const p = parsed as { hasDate: boolean; hasTime?: unknown };
      return { hasDate: p.hasDate, hasTime: p.hasTime === true };
    }
  } catch {
    // Unreadable or malformed: the defaults.
  }
  return { ...defaultQuickPrefs };
}

export function saveQuickPrefs(prefs: QuickAddPrefs): void {
  try {
    localStorage.setItem(quickPrefsKey, JSON.stringify({ hasDate: prefs.hasDate, hasTime: prefs.hasTime }));
  } catch {
    // A full or blocked storage only costs the remembered switches.
  }
}

/** Name of the list a new task lands in when the bar passes no list id. */
export function quickAddTargetName(view: ViewSelector, lists: ListRow[]): string {
  if (view.type === 'list') return lists.find((l) => l.id === view.id)?.name ?? '';
  if (lists.length === 0) return '待办';
  const marked = lists.find((l) => l.is_default);
  if (marked) return marked.name;
  return lists.reduce((low, l) => (l.id < low.id ? l : low)).name;
}

export interface DueFields {
  hasDate: boolean;
  hasTime: boolean;
  date: string;
  time: string;
}

/** The due text the bar would submit: a date, a date with a time, or none. */
export function quickDueValue({ hasDate, hasTime, date, time }: DueFields): string | null {
  if (!hasDate || !date) return null;
  return hasTime && time ? `${date} ${time}:00` : date;
}

/**
 * Switching the time on: keeps a time chosen earlier; otherwise takes the next
 * full hour, moving today's date along when that hour falls on tomorrow.
 */
export function switchTimeOn(fields: DueFields, today: string, nextHour: { date: string; time: string }): DueFields {
  if (fields.time) return { ...fields, hasTime: true, date: fields.date || today };
  let date = fields.date;
  if (!date) date = nextHour.date;
  else if (date === today && nextHour.date !== today) date = nextHour.date;
  return { ...fields, hasTime: true, date, time: nextHour.time };
}
