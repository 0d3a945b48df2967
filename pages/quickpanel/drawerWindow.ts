// The quick panel's reach into its own window and the desktop: one small port,
// so the motion logic runs the same against the window shell and against the
// fakes of its unit tests.
import { inShell, invoke, listen, type UnlistenFn } from '../shell/core';
import { availableMonitors, currentWindow } from '../shell/window';
import { defaultMonitor, pickMonitorArea, type HotZone, type MonitorArea, type MonitorInfo } from './drawerLayout';

export interface DrawerWindow {
  /** The cursor in physical pixels of the virtual desktop. */
  cursorPos(): Promise<readonly [number, number]>;
  /** True while the foreground window covers its whole monitor. */
  foregroundFullscreen(): Promise<boolean>;
  monitors(): Promise<readonly MonitorInfo[]>;
  currentMonitor(): Promise<MonitorInfo | null>;
  isVisible(): Promise<boolean>;
  show(): Promise<unknown>;
  hide(): Promise<unknown>;
  setSize(width: number, height: number): Promise<unknown>;
  setPosition(x: number, y: number): Promise<unknown>;
  outerPosition(): Promise<{ x: number; y: number }>;
  outerSize(): Promise<{ width: number; height: number }>;
  setFocus(): Promise<unknown>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
  /** Every move of the window as the display reports it, wherever it came from. */
  onMoved(handler: (position: { x: number; y: number }) => void): Promise<UnlistenFn>;
  /**
   * Arms the native watch of the hot zone and of the full screen afresh (null
   * stops it). It answers with "drawer-hot-zone" and "drawer-fullscreen" events,
   * true or false: the first answer after each arming, then each change.
   */
  watch(zone: HotZone | null): Promise<unknown>;
  /** A native or page event addressed to this window. */
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
}

function shellDrawerWindow(): DrawerWindow {
  return {
    cursorPos: () => invoke<[number, number]>('cursor_pos'),
    foregroundFullscreen: () => invoke<boolean>('foreground_fullscreen'),
    monitors: () => availableMonitors(),
    currentMonitor: () => currentWindow.currentMonitor(),
    isVisible: () => currentWindow.isVisible(),
    show: () => currentWindow.show(),
    hide: () => currentWindow.hide(),
    setSize: (width, height) => currentWindow.setSize(width, height),
    setPosition: (x, y) => currentWindow.setPosition(x, y),
    outerPosition: () => currentWindow.outerPosition(),
    outerSize: () => currentWindow.outerSize(),
    setFocus: () => currentWindow.setFocus(),
    onFocusChanged: (handler) => currentWindow.onFocusChanged(handler),
    onMoved: (handler) => listen<{ x: number; y: number }>('shell://moved', (e) => handler(e.payload)),
    watch: (zone) => invoke('drawer_watch', zone ? { ...zone } : {}),
    listen: (event, handler) => listen<unknown>(event, (e) => handler(e.payload)),
  };
}

/** The page's own window inside the shell; null in a plain browser, where the panel does not dock. */
export function drawerWindow(): DrawerWindow | null {
  return inShell() ? shellDrawerWindow() : null;
}

/** The monitor under the cursor (else the window's own); `defaultMonitor` on any failure. */
export async function measureMonitor(win: DrawerWindow | null): Promise<MonitorArea> {
  if (!win) return defaultMonitor;
  try {
    const [cursor, monitors] = await Promise.all([win.cursorPos(), win.monitors()]);
    const [cx, cy] = cursor;
    const under = monitors.some(
      (m) => cx >= m.position.x && cx < m.position.x + m.size.width && cy >= m.position.y && cy < m.position.y + m.size.height,
    );
    const current = under ? null : await win.currentMonitor().catch(() => null);
    return pickMonitorArea(cursor, monitors, current);
  } catch {
    return defaultMonitor;
  }
}

/**
 * Shows and focuses the main window, at a task when given its id. Its failure is
 * ignored: the panel collapses all the same.
 */
export async function openMainWithTodo(id?: number): Promise<void> {
  if (!inShell()) return;
  try {
    await invoke('open_main_with_todo', id === undefined ? {} : { id: String(id) });
  } catch {
    // The main window stays as it was; nothing to tell the user here.
  }
}
