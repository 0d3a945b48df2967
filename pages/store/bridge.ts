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

/** Tells every window (this one included) that tasks, lists, images or all data changed. */
export function emitDataChanged(options?: RefreshOptions | null): Promise<void> {
  return quietly(() => emit(dataChangedEvent, dataChangedPayload(options)));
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
