// What each control of the detail panel's due card makes of the stored due text.
// A due is a date (YYYY-MM-DD) or a date with a time (YYYY-MM-DD HH:MM:00); the
// functions give the new due, null to clear it, or undefined when the control
// leaves the due as it is. "Today" and the next full hour are read from the clock.
import { nextFullHour, todayText } from '../data/time';
import type { TodoPatch } from '../store';

export const hasDueTime = (due: string | null): boolean => due !== null && due.length > 10;

/** The date switch: off clears the due; on gives a task without due today's date. */
export function dueAfterDateSwitch(due: string | null, on: boolean): string | null | undefined {
  if (!on) return null;
  return due ? undefined : todayText();
}

/** A date chosen in the calendar keeps the due's time, if it has one. */
export function dueAfterDatePick(due: string | null, date: string): string {
  return due && hasDueTime(due) ? `${date} ${due.slice(11, 16)}:00` : date;
}

/**
 * The time switch. Off keeps the date alone. On acts only on a date alone and
 * takes the next full hour; a due of today follows that hour onto tomorrow when
 * it is past 23:00, any other day keeps its date.
 */
export function dueAfterTimeSwitch(due: string | null, on: boolean): string | null | undefined {
  if (!due) return undefined;
  if (!on) return hasDueTime(due) ? due.slice(0, 10) : undefined;
  if (hasDueTime(due)) return undefined;
  const next = nextFullHour();
  const today = todayText();
  const date = due === today && next.date !== today ? next.date : due;
  return `${date} ${next.time}:00`;
}

/** HH:MM chosen in the time picker, on the due's date or today. */
export function dueAfterTimePick(due: string | null, time: string): string {
  return `${due ? due.slice(0, 10) : todayText()} ${time}:00`;
}

/** The time picker's value: HH:MM of a due with a time. */
export function dueTimeValue(due: string | null): string | null {
  return due && hasDueTime(due) ? due.slice(11, 16) : null;
}

/** Clearing the due clears the repeat rule in the same write: a rule needs a due to step from. */
export function duePatch(due: string | null): TodoPatch {
  return due === null ? { due_at: null, repeat_rule: null } : { due_at: due };
}
