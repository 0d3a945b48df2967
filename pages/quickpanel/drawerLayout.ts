// Where the quick panel's window goes on a monitor. Everything here is in
// physical pixels of the virtual desktop, the unit the window shell moves and
// sizes windows in, so the page never mixes its own CSS pixels into it.
import { drawerWidth, heightRatio, hotZoneHalfHeight, hotZoneWidth, stripWidth } from './drawerConstants';

export interface WorkArea {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface MonitorArea {
  /** The monitor's scale factor; 1 when it gives none. */
  scale: number;
  /** The work area: the monitor without panels and docks. */
  wa: WorkArea;
}

export interface DrawerLayout {
  winW: number;
  h: number;
  y: number;
  xCollapsed: number;
  xExpanded: number;
}

/** Used whenever nothing better is known (outside the shell, failed queries). */
export const defaultMonitor: MonitorArea = Object.freeze({
  scale: 1,
  wa: Object.freeze({ x: 0, y: 0, w: 1920, h: 1040 }),
});

/** Nearest integer, halves going up (so negative halves round towards +infinity too). */
export const R = (v: number): number => Math.floor(v + 0.5);

export function drawerLayout(area: MonitorArea): DrawerLayout {
  const { scale, wa } = area;
  const winW = R(drawerWidth * scale);
  const strip = R(stripWidth * scale);
  const h = R(wa.h * heightRatio);
  return {
    winW,
    h,
    y: wa.y + R((wa.h - h) / 2),
    xCollapsed: wa.x + wa.w - strip,
    xExpanded: wa.x + wa.w - winW,
  };
}

export interface HotZone {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The hover zone at the work area's right edge, all bounds inclusive. */
export function hotZone(area: MonitorArea): HotZone {
  const { scale, wa } = area;
  const layout = drawerLayout(area);
  const centre = layout.y + R(layout.h / 2);
  const half = R(hotZoneHalfHeight * scale);
  const right = wa.x + wa.w;
  return { left: right - R(hotZoneWidth * scale), right, top: centre - half, bottom: centre + half };
}

export function inHotZone(area: MonitorArea, cx: number, cy: number): boolean {
  const z = hotZone(area);
  return cx >= z.left && cx <= z.right && cy >= z.top && cy <= z.bottom;
}

/** A move to another place or scale; a height change alone (a taller dock) does not count. */
export function monitorChanged(before: MonitorArea, after: MonitorArea): boolean {
  return before.scale !== after.scale || before.wa.x !== after.wa.x || before.wa.y !== after.wa.y || before.wa.w !== after.wa.w;
}

/** The opening and closing slides: fast at first, settling at the end. */
export const easeOutCubic = (t: number): number => 1 - (1 - t) ** 3;

export interface MonitorInfo {
  position: { x: number; y: number };
  size: { width: number; height: number };
  workArea?: { position: { x: number; y: number }; size: { width: number; height: number } } | null;
  scaleFactor?: number | null;
}

/**
 * The `MonitorArea` of the first monitor containing the cursor, else of the
 * window's own monitor, else `defaultMonitor`. Pure: the caller does the asking.
 */
export function pickMonitorArea(
  cursor: readonly [number, number],
  monitors: readonly MonitorInfo[],
  current: MonitorInfo | null,
): MonitorArea {
  const [cx, cy] = cursor;
  const m =
    monitors.find(
      (mon) =>
        cx >= mon.position.x &&
        cx < mon.position.x + mon.size.width &&
        cy >= mon.position.y &&
        cy < mon.position.y + mon.size.height,
    ) ?? current;
  if (!m) return defaultMonitor;
  const wa = m.workArea
    ? { x: m.workArea.position.x, y: m.workArea.position.y, w: m.workArea.size.width, h: m.workArea.size.height }
    : { x: m.position.x, y: m.position.y, w: m.size.width, h: m.size.height };
  if (!(wa.w > 0) || !(wa.h > 0)) return defaultMonitor;
  return { scale: m.scaleFactor || 1, wa };
}
