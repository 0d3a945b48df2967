// The pages' reach outside themselves: the two page-to-page events and the two
// native commands the store uses. All best effort: none of them ever fails
// towards its caller, and in a plain browser they do nothing.
import { emit, inShell, invoke, listen, type UnlistenFn } from '../shell/core';
import type { RefreshOptions } from './types';

export const dataChangedEvent = 'brisklist:data-changed';
export const drawerEnabledEvent = 'brisklist:drawer-enabled';

/** The payload of "brisklist:data-changed": only ever these two forms. */
export type DataChangedPayload = { thumbsTouched: true } | null;

export function dataChangedPayload(options?: RefreshOptions | null): DataChangedPayload {
  return options?.thumbsTouched === true ? { thumbsTouched: true } : null;
}

async function quietly(work: () => Promise<unknown>): Promise<void> {
  if (!inShell()) return;
  try {
    await work();
  } catch {
    // Best effort by design: the caller's state never depends on these.
  }
}

/**
 * How long a page's reload on its own change event waits. Both windows run in one
 * web process and share its script thread and the SQL facility: with 10,000 tasks
 * the sender's second reload (its state is fresh already, from the action's own
 * re-read) took the thread and the facility while the other window reloaded to show
 * the change, and the quick panel showed a task added in the main window 30-60 ms
 * later. Waiting this long lets the other window's reload go first; the sender still
 * reloads, and so still picks up what the other window changed meanwhile.
 */
export const ownEventReloadDelayMs = 250;

/**
 * An event heard later than this after this page sent one is not taken for its
 * own: an event that never came back (a failed emit that still went out, say) must
 * not make a later event of the other window wait.
 */
const ownEventPatienceMs = 2000;

/** When each of this page's change events not yet heard back was sent (page clock). */
const ownEventsSent: number[] = [];

/** Tells every window (this one included) that tasks, lists, images or all data changed. */
export function emitDataChanged(options?: RefreshOptions | null): Promise<void> {
  return quietly(() => {
    // Noted before sending: the event may come back before the send completes.
    ownEventsSent.push(performance.now());
    return emit(dataChangedEvent, dataChangedPayload(options));
  });
}

/**
 * Runs a page's reload for a heard "brisklist:data-changed": at once for the other
 * window's change, `ownEventReloadDelayMs` later for the page's own event coming
 * back. Events come back in the order they were sent, so the oldest own event
 * still unheard is the one taken.
 */
export function reloadOnDataChanged(reload: () => void): void {
  const now = performance.now();
  while (ownEventsSent.length > 0 && now - ownEventsSent[0] > ownEventPatienceMs) ownEventsSent.shift();
  if (ownEventsSent.length === 0) {
    reload();
    return;
  }
  ownEventsSent.shift();
  setTimeout(reload, ownEventReloadDelayMs);
}

/** Tells the quick panel that it was switched on or off. */
export function emitDrawerEnabled(enabled: boolean): Promise<void> {
  return quietly(() => emit(drawerEnabledEvent, enabled));
}

/** Enables or disables the quick-panel item of the tray menu. */
export function setDrawerTrayItem(enabled: boolean): Promise<void> {
  return quietly(() => invoke('set_drawer_tray_item', { enabled }));
}

/** Asks for a dark (true) or light (false) window frame, or the system's choice (null). */
export function setWindowTheme(dark: boolean | null): Promise<void> {
  return quietly(() => invoke('set_window_theme', { dark }));
}

/**
 * Listens to "brisklist:data-changed" and hands over the payload as `refreshAll`
 * options. In a plain browser no event ever arrives, so nothing is listened to.
 */
export async function onDataChanged(handler: (options: RefreshOptions | null) => void): Promise<UnlistenFn> {
  if (!inShell()) return () => undefined;
  return listen<DataChangedPayload>(dataChangedEvent, (e) => handler(dataChangedPayload(e.payload)));
}

/** Listens to "brisklist:drawer-enabled"; non-boolean payloads are taken as false. */
export async function onDrawerEnabled(handler: (enabled: boolean) => void): Promise<UnlistenFn> {
  if (!inShell()) return () => undefined;
  return listen<unknown>(drawerEnabledEvent, (e) => handler(e.payload === true));
}
