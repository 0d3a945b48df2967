// The current window's operations (docs/shell-bridge.md). Used inside the shell only.
import { currentLabel, invoke, listen, type UnlistenFn } from './core';

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

/** Attribute that makes an element a drag handle for the window (presses directly on it). */
export const dragRegionAttribute = 'data-shell-drag-region';

/** Every monitor of the desktop, in physical pixels. */
export const availableMonitors = () => invoke<Monitor[]>('plugin:window|available_monitors', {});

function call<T>(op: string, extra: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${op}`, { label: currentLabel(), ...extra });
}

export const currentWindow = {
  get label(): string {
    return currentLabel();
  },
  minimize: () => call<null>('minimize'),
  toggleMaximize: () => call<null>('toggle_maximize'),
  isMaximized: () => call<boolean>('is_maximized'),
  close: () => call<null>('close'),
  show: () => call<null>('show'),
  hide: () => call<null>('hide'),
  isVisible: () => call<boolean>('is_visible'),
  setFocus: () => call<null>('set_focus'),
  outerPosition: () => call<PhysicalPosition>('outer_position'),
  outerSize: () => call<PhysicalSize>('outer_size'),
  scaleFactor: () => call<number>('scale_factor'),
  currentMonitor: () => call<Monitor | null>('current_monitor'),
  setSize: (width: number, height: number, type: 'Physical' | 'Logical' = 'Physical') =>
    call<null>('set_size', { value: { type, width, height } }),
  setPosition: (x: number, y: number, type: 'Physical' | 'Logical' = 'Physical') =>
    call<null>('set_position', { value: { type, x, y } }),
  onResized: (handler: (size: PhysicalSize) => void): Promise<UnlistenFn> =>
    listen<PhysicalSize>('shell://resized', (e) => handler(e.payload)),
  onFocusChanged: (handler: (focused: boolean) => void): Promise<UnlistenFn> =>
    listen<boolean>('shell://focus-changed', (e) => handler(e.payload)),
};
