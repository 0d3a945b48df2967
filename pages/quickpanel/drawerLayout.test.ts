import { describe, expect, it } from 'vitest';
import { defaultMonitor, drawerLayout, hotZone, monitorChanged, pickMonitorArea, R, type MonitorInfo } from './drawerLayout';

const at = (scale: number, wa = { x: 0, y: 0, w: 1920, h: 1040 }) => ({ scale, wa });

describe('drawerLayout', () => {
  it.each([
    // scale, work area, winW, h, y, xCollapsed, xExpanded
    [1, { x: 0, y: 0, w: 1920, h: 1040 }, 360, 728, 156, 1917, 1560],
    [1.25, { x: 0, y: 0, w: 2400, h: 1300 }, 450, 910, 195, 2396, 1950],
    [1.5, { x: 0, y: 0, w: 2880, h: 1560 }, 540, 1092, 234, 2875, 2340],
    // A monitor right of and below the primary, with a dock at its top.
    [1, { x: 1920, y: 40, w: 1280, h: 984 }, 360, 689, 188, 3197, 2840],
    // Left of the primary: negative coordinates.
    [1, { x: -1280, y: 0, w: 1280, h: 1024 }, 360, 717, 154, -3, -360],
  ])('at scale %s on %o: %i wide, %i tall from y %i, collapsed at %i, open at %i', (scale, wa, winW, h, y, xc, xe) => {
    expect(drawerLayout(at(scale, wa))).toEqual({ winW, h, y, xCollapsed: xc, xExpanded: xe });
  });

  it('docks at 1917 / 1560, 728 tall from 156 on the default monitor', () => {
    expect(drawerLayout(defaultMonitor)).toEqual({ winW: 360, h: 728, y: 156, xCollapsed: 1917, xExpanded: 1560 });
  });

  it('rounds halves up, also below zero', () => {
    expect([R(2.5), R(-2.5), R(-2.6), R(3.49)]).toEqual([3, -2, -3, 3]);
  });
});

describe('hotZone', () => {
  it.each([
    [1, { left: 1917, right: 1920, top: 498, bottom: 542 }],
    [1.25, { left: 1916, right: 1920, top: 492, bottom: 548 }],
    [1.5, { left: 1915, right: 1920, top: 487, bottom: 553 }],
  ])('at scale %s', (scale, zone) => {
    expect(hotZone(at(scale))).toEqual(zone);
  });
});

describe('pickMonitorArea', () => {
  const mon = (x: number, w: number, work?: { x: number; y: number; w: number; h: number }, scaleFactor = 1): MonitorInfo => ({
    position: { x, y: 0 },
    size: { width: w, height: 1080 },
    workArea: work ? { position: { x: work.x, y: work.y }, size: { width: work.w, height: work.h } } : null,
    scaleFactor,
  });
  const left = mon(0, 1920, { x: 0, y: 0, w: 1920, h: 1040 });
  const right = mon(1920, 2560, { x: 1920, y: 30, w: 2560, h: 1050 }, 2);

  it('takes the monitor under the cursor, right edge excluded', () => {
    expect(pickMonitorArea([1919, 5], [left, right], null)).toEqual({ scale: 1, wa: { x: 0, y: 0, w: 1920, h: 1040 } });
    expect(pickMonitorArea([1920, 5], [left, right], null)).toEqual({ scale: 2, wa: { x: 1920, y: 30, w: 2560, h: 1050 } });
  });

  it('falls back to the window monitor, then to the default', () => {
    expect(pickMonitorArea([-5, -5], [left, right], right).wa.x).toBe(1920);
    expect(pickMonitorArea([-5, -5], [left], null)).toBe(defaultMonitor);
  });

  it('uses the whole monitor without a work area, and the default for an empty one', () => {
    expect(pickMonitorArea([5, 5], [mon(0, 1920)], null)).toEqual({ scale: 1, wa: { x: 0, y: 0, w: 1920, h: 1080 } });
    expect(pickMonitorArea([5, 5], [mon(0, 1920, { x: 0, y: 0, w: 0, h: 1040 })], null)).toBe(defaultMonitor);
    expect(pickMonitorArea([5, 5], [mon(0, 1920, undefined, 0)], null).scale).toBe(1);
  });
});

describe('monitorChanged', () => {
  it('ignores a height change only', () => {
    const base = at(1);
    expect(monitorChanged(base, at(1, { ...base.wa, h: 1000 }))).toBe(false);
    expect(monitorChanged(base, at(1.5))).toBe(true);
    expect(monitorChanged(base, at(1, { ...base.wa, y: 1 }))).toBe(true);
    expect(monitorChanged(base, at(1, { ...base.wa, w: 1919 }))).toBe(true);
  });
});
