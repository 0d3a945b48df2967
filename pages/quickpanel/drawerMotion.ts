// The quick panel's window-level behaviour: docking at the work area's right
// edge, the opening and closing slides, the hover, auto-collapse and
// full-screen polls, focus loss and the native events.
//
// Design note. Everything runs on the page's one thread, but nearly every step
// waits on a native answer, so poll passes, events and animation ticks
// interleave. The rules that keep that sound:
// - `expanding` makes `expandDrawer` non-reentrant; calls meanwhile are dropped.
// - Each poll pass re-checks the state it depends on after every await and
//   gives up when it has moved on.
// - Only one slide runs at a time, and every slide starts from `currentX` (the
//   last x this page set), never from the window's reported position, which
//   lags behind the moves still in flight.
// - Every window call is best effort: a failure is swallowed and the step goes
//   on, so a missing facility leaves a panel that works as far as it can.
import { dataChangedPayload } from '../store/bridge';
import { readSetting, readSwitchOn, settingKeys, writeSetting } from '../store/storage';
import type { RefreshOptions } from '../store/types';
import type { UnlistenFn } from '../shell/core';
import { collapseMs, expandMs, frameMs, fullscreenPollMs, hoverPollMs, outsidePollsToCollapse } from './drawerConstants';
import { defaultMonitor, drawerLayout, easeOutCubic, inHotZone, monitorChanged, R, type MonitorArea } from './drawerLayout';
import { measureMonitor, type DrawerWindow } from './drawerWindow';

export const drawerPinKey = 'brisklist-drawer-pin';

/** "0" switches the panel off; anything else, no value or unreadable storage, on. */
export const isDrawerEnabled = (): boolean => readSwitchOn(settingKeys.drawerEnabled);

/** Where the window is in its life: shown as `data-drawer-state` on the page. */
export type DrawerMotion = 'hidden' | 'collapsed' | 'opening' | 'open' | 'closing';

export interface DrawerHost {
  /** Reloads the page's data; failures are the host's to report. */
  refresh(options: RefreshOptions | null): void;
  openChanged(open: boolean): void;
  pinChanged(pinned: boolean): void;
  motionChanged(motion: DrawerMotion): void;
}

const ignore = () => undefined;

/** Runs a best-effort window call: its failure changes nothing. */
async function quietly<T>(call: () => Promise<T>): Promise<T | undefined> {
  try {
    return await call();
  } catch {
    return undefined;
  }
}

export class DrawerController {
  isOpen = false;
  openedByHover = false;
  pinned: boolean;
  expanding = false;
  hiddenForFullscreen = false;
  hoverLatch = false;
  outsideCount = 0;
  currentX = 0;
  monitor: MonitorArea = defaultMonitor;
  /** Set by the content while the quick input has the focus / a row's menu is open. */
  typing = false;
  menuOpen = false;

  private animation: ReturnType<typeof setInterval> | null = null;
  private timers: ReturnType<typeof setInterval>[] = [];
  private unlisteners: UnlistenFn[] = [];
  private disposed = false;

  constructor(
    private readonly win: DrawerWindow | null,
    private readonly host: DrawerHost,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.pinned = readSetting(drawerPinKey) === '1';
  }

  /** False in a plain browser: nothing docks and no window call is made. */
  get docked(): boolean {
    return this.win !== null;
  }

  // ---- lifecycle -------------------------------------------------------------------

  /**
   * Starts the polls and, when the panel is switched on, docks the window and
   * then listens to the events. Outside the shell nothing starts.
   */
  async start(): Promise<void> {
    const win = this.win;
    if (!win) return;
    this.timers.push(setInterval(() => void this.autoCollapsePass(), hoverPollMs));
    this.timers.push(setInterval(() => void this.hoverPass(), hoverPollMs));
    // Switching the panel on later takes effect at the next start of the page.
    if (!isDrawerEnabled()) return;
    await this.restoreDrawer();
    if (this.disposed) return;
    this.timers.push(setInterval(() => void this.fullscreenPass(), fullscreenPollMs));
    const registered = await Promise.allSettled([
      win.listen('drawer-toggle', () => {
        if (isDrawerEnabled()) void this.toggleDrawer(true);
      }),
      win.listen('drawer-show', () => {
        if (isDrawerEnabled()) void this.expandDrawer(true, false);
      }),
      win.listen('drawer-restore', () => {
        if (isDrawerEnabled() && !this.isOpen) void this.restoreDrawer();
      }),
      win.listen('brisklist:drawer-enabled', (payload) => void this.enabledChanged(payload !== false)),
      win.listen('brisklist:data-changed', (payload) => this.host.refresh(dataChangedPayload(payload as RefreshOptions | null))),
      win.onFocusChanged((focused) => {
        if (!focused) void this.focusLost();
      }),
    ]);
    for (const r of registered) {
      if (r.status !== 'fulfilled') continue;
      if (this.disposed) r.value();
      else this.unlisteners.push(r.value);
    }
  }

  dispose(): void {
    this.disposed = true;
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    for (const off of this.unlisteners) off();
    this.unlisteners = [];
    this.stopAnimation();
  }

  // ---- placing and sliding ---------------------------------------------------------

  private setMotion(motion: DrawerMotion): void {
    this.host.motionChanged(motion);
  }

  private setOpen(open: boolean): void {
    this.isOpen = open;
    this.host.openChanged(open);
  }

  stopAnimation(): void {
    if (this.animation !== null) clearInterval(this.animation);
    this.animation = null;
  }

  async applyDrawerSize(): Promise<void> {
    const { winW, h } = drawerLayout(this.monitor);
    await quietly(() => this.win!.setSize(winW, h));
  }

  async placeCollapsed(): Promise<void> {
    const { xCollapsed, y } = drawerLayout(this.monitor);
    this.currentX = xCollapsed;
    await quietly(() => this.win!.setPosition(xCollapsed, y));
  }

  /** Whether the cursor is over the window; "unknown" when it cannot be told. */
  async cursorInDrawer(): Promise<boolean | 'unknown'> {
    const win = this.win;
    if (!win) return 'unknown';
    try {
      const [[cx, cy], pos, size] = await Promise.all([win.cursorPos(), win.outerPosition(), win.outerSize()]);
      return cx >= pos.x && cx < pos.x + size.width && cy >= pos.y && cy < pos.y + size.height;
    } catch {
      return 'unknown';
    }
  }

  /** Slides the window horizontally from `currentX` to `targetX`. */
  animateDrawerTo(targetX: number, durationMs: number, done?: () => void): void {
    const win = this.win;
    if (!win) return;
    this.stopAnimation();
    const { y } = drawerLayout(this.monitor);
    const startX = this.currentX;
    const startAt = this.now();
    const tick = () => {
      const t = durationMs > 0 ? Math.min(1, (this.now() - startAt) / durationMs) : 1;
      const x = R(startX + (targetX - startX) * easeOutCubic(t));
      this.currentX = x;
      win.setPosition(x, y).catch(ignore);
      if (t >= 1) {
        this.stopAnimation();
        done?.();
        return true;
      }
      return false;
    };
    if (tick()) return;
    const timer = setInterval(tick, frameMs);
    this.animation = timer;
  }

  // ---- opening and closing ---------------------------------------------------------

  async expandDrawer(focus: boolean, byHover: boolean): Promise<void> {
    const win = this.win;
    if (!win || this.expanding || this.disposed) return;
    this.expanding = true;
    try {
      // A window whose visibility cannot be read is taken as shown.
      const visible = await quietly(() => win.isVisible());
      if (visible === false) await quietly(() => win.show());
      this.stopAnimation();
      const measured = await measureMonitor(win);
      const moved = monitorChanged(this.monitor, measured);
      this.monitor = measured;
      const layout = drawerLayout(measured);
      const size = await quietly(() => win.outerSize());
      if (!size || size.width !== layout.winW || size.height !== layout.h) {
        await quietly(() => win.setSize(layout.winW, layout.h));
      }
      // A closing panel reverses from where it is; one that changed monitor
      // starts from its new collapsed place.
      if (moved || !this.isOpen) {
        const onTrack = this.currentX >= layout.xExpanded - 1 && this.currentX <= layout.xCollapsed + 1;
        if (moved || !onTrack) await this.placeCollapsed();
      }
      if (this.disposed) return;
      this.setOpen(true);
      this.openedByHover = byHover;
      this.outsideCount = 0;
      this.setMotion('opening');
      this.animateDrawerTo(layout.xExpanded, expandMs, () => this.setMotion('open'));
      if (focus) await quietly(() => win.setFocus());
      // Every opening shows fresh data, thumbnails included.
      this.host.refresh({ thumbsTouched: true });
    } finally {
      this.expanding = false;
    }
  }

  collapseDrawer(): void {
    if (!this.isOpen) return;
    this.setOpen(false);
    this.openedByHover = false;
    this.outsideCount = 0;
    // The cursor still rests in the hot zone after most closings: it must leave
    // once before hovering opens the panel again.
    this.hoverLatch = true;
    this.setMotion('closing');
    this.animateDrawerTo(drawerLayout(this.monitor).xCollapsed, collapseMs, () => this.setMotion('collapsed'));
  }

  async toggleDrawer(focus: boolean): Promise<void> {
    if (this.isOpen) this.collapseDrawer();
    else await this.expandDrawer(focus, false);
  }

  /** Re-docks the window collapsed on the monitor under the cursor and shows it. */
  async restoreDrawer(): Promise<void> {
    const win = this.win;
    if (!win) return;
    this.monitor = await measureMonitor(win);
    if (this.disposed) return;
    this.stopAnimation();
    await this.applyDrawerSize();
    await this.placeCollapsed();
    await quietly(() => win.show());
    if (!this.isOpen) this.setMotion('collapsed');
  }

  togglePin(): void {
    this.pinned = !this.pinned;
    writeSetting(drawerPinKey, this.pinned ? '1' : '0');
    this.host.pinChanged(this.pinned);
  }

  /** The settings switch: off hides the window and forgets the opening; on docks it again. */
  async enabledChanged(enabled: boolean): Promise<void> {
    const win = this.win;
    if (!win) return;
    if (enabled) {
      await this.restoreDrawer();
      return;
    }
    // Forget the opening, so switching back on shows a collapsed strip rather
    // than a panel that believes it is open.
    this.stopAnimation();
    if (this.isOpen) this.setOpen(false);
    this.openedByHover = false;
    this.outsideCount = 0;
    await quietly(() => win.hide());
    this.setMotion('hidden');
  }

  // ---- polls -----------------------------------------------------------------------

  /** Opens the panel when the cursor rests in the hot zone (once per visit of the zone). */
  async hoverPass(): Promise<void> {
    const win = this.win;
    if (!win || this.isOpen || this.expanding || this.hiddenForFullscreen) return;
    try {
      if (!(await win.isVisible())) return;
      const [cx, cy] = await win.cursorPos();
      if (this.isOpen || this.expanding || this.hiddenForFullscreen || this.disposed) return;
      if (!inHotZone(this.monitor, cx, cy)) {
        this.hoverLatch = false;
        return;
      }
      if (this.hoverLatch) return;
      await this.expandDrawer(false, true);
    } catch {
      // The next pass asks again.
    }
  }

  private holdsOpen(): boolean {
    return this.pinned || this.typing || this.menuOpen;
  }

  /** Closes a hover opening once the cursor has been outside for two passes running. */
  async autoCollapsePass(): Promise<void> {
    if (!this.isOpen || !this.openedByHover || this.holdsOpen()) {
      this.outsideCount = 0;
      return;
    }
    const inside = await this.cursorInDrawer();
    if (!this.isOpen || !this.openedByHover || this.holdsOpen() || this.disposed) return;
    if (inside === 'unknown') return;
    if (inside) {
      this.outsideCount = 0;
      return;
    }
    this.outsideCount += 1;
    if (this.outsideCount >= outsidePollsToCollapse) {
      this.outsideCount = 0;
      this.collapseDrawer();
    }
  }

  /** Hides the collapsed strip while a full-screen program is in front, and brings it back after. */
  async fullscreenPass(): Promise<void> {
    const win = this.win;
    // Switched off, the window stays hidden whatever comes to the front.
    if (!win || !isDrawerEnabled() || this.isOpen || this.expanding) return;
    try {
      const fullscreen = await win.foregroundFullscreen();
      if (this.isOpen || this.expanding || this.disposed || !isDrawerEnabled()) return;
      if (fullscreen && !this.hiddenForFullscreen) {
        this.hiddenForFullscreen = true;
        this.stopAnimation();
        await quietly(() => win.hide());
        this.setMotion('hidden');
      } else if (!fullscreen && this.hiddenForFullscreen) {
        this.hiddenForFullscreen = false;
        await this.restoreDrawer();
      }
    } catch {
      // The next pass asks again.
    }
  }

  /** Any opening closes when the window loses the focus to something outside it. */
  async focusLost(): Promise<void> {
    if (!this.isOpen || this.holdsOpen()) return;
    const inside = await this.cursorInDrawer();
    if (inside === false && this.isOpen && !this.holdsOpen()) this.collapseDrawer();
  }

  /** Escape collapses, unless a menu takes it or it belongs to a non-empty text field. */
  escapeCollapses(key: string, target: EventTarget | null): boolean {
    if (key !== 'Escape' || this.menuOpen) return false;
    return !isTextInputWithText(target);
  }
}

function isTextInputWithText(target: EventTarget | null): boolean {
  if (typeof HTMLInputElement === 'undefined' || !(target instanceof HTMLInputElement)) return false;
  const textTypes = ['text', 'search', 'url', 'email', 'tel', 'password', ''];
  return textTypes.includes(target.type) && target.value !== '';
}
