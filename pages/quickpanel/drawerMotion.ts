// The quick panel's window-level behaviour: docking at the work area's right
// edge, the opening and closing slides, hover, auto-collapse, hiding behind
// full-screen programs, focus loss and the native events.
//
// Design note. Everything runs on the page's one thread, but nearly every step
// waits on a native answer, so poll passes, events and animation ticks
// interleave. The rules that keep that sound:
// - `expanding` makes `expandDrawer` non-reentrant; calls meanwhile are dropped.
// - Each poll pass re-checks the state it depends on after every await and
//   gives up when it has moved on.
// - Only one slide runs at a time, and every slide starts from `currentX`. While
//   a slide runs that is the last x this page set (the reported position lags
//   behind the moves still in flight); at rest it is the position the display
//   last reported, so a window manager that put the window elsewhere is believed.
// - At rest the page asks nothing: the native watch polls the hot zone and the
//   full screen and tells only a change (drawerWindow.ts). It runs while the
//   panel is collapsed or hidden for a full-screen program, and is armed afresh
//   on every closing, so answers skipped while the panel was open are given again.
// - Every window call is best effort: a failure is swallowed and the step goes
//   on, so a missing facility leaves a panel that works as far as it can.
import { dataChangedPayload, reloadOnDataChanged } from '../store/bridge';
import { readSetting, readSwitchOn, settingKeys, writeSetting } from '../store/storage';
import type { RefreshOptions } from '../store/types';
import type { UnlistenFn } from '../shell/core';
import { collapseMs, expandMs, frameMs, hoverPollMs, outsidePollsToCollapse } from './drawerConstants';
import { defaultMonitor, drawerLayout, easeOutCubic, hotZone, monitorChanged, R, type MonitorArea } from './drawerLayout';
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
  /** The window's x at rest, as the display reported it. */
  placeChanged?(x: number): void;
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
  /**
   * Set by the content while the quick input holds the keyboard (it has the focus
   * and the window has the keyboard) / while a row's menu is open.
   */
  typing = false;
  menuOpen = false;

  private animation: ReturnType<typeof setInterval> | null = null;
  /** The auto-collapse poll: runs only while a hover opening is open. */
  private autoCollapseTimer: ReturnType<typeof setInterval> | null = null;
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
   * When the panel is switched on: listens to the watch's answers and the
   * window's moves, docks the window, then listens to the other events. Outside
   * the shell, or switched off, nothing starts.
   */
  async start(): Promise<void> {
    const win = this.win;
    if (!win) return;
    // Switching the panel on later takes effect at the next start of the page.
    if (!isDrawerEnabled()) return;
    // Before docking, which arms the watch: its first answers must find a listener.
    this.keep(
      await Promise.allSettled([
        win.listen('drawer-hot-zone', (payload) => void this.hotZoneAnswer(payload === true)),
        win.listen('drawer-fullscreen', (payload) => void this.fullscreenAnswer(payload === true)),
        // A move event's place may be older than a read answered meanwhile (the two
        // travel apart): each one asks the display afresh, so the last word is current.
        win.onMoved(() => void this.readBack()),
      ]),
    );
    if (this.disposed) return;
    await this.restoreDrawer();
    if (this.disposed) return;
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
      win.listen('brisklist:data-changed', (payload) =>
        reloadOnDataChanged(() => this.host.refresh(dataChangedPayload(payload as RefreshOptions | null))),
      ),
      win.onFocusChanged((focused) => {
        if (!focused) void this.focusLost();
      }),
    ]);
    this.keep(registered);
  }

  private keep(registered: PromiseSettledResult<UnlistenFn>[]): void {
    for (const r of registered) {
      if (r.status !== 'fulfilled') continue;
      if (this.disposed) r.value();
      else this.unlisteners.push(r.value);
    }
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopAutoCollapse();
    for (const off of this.unlisteners) off();
    this.unlisteners = [];
    this.stopAnimation();
    this.disarm();
  }

  // ---- the native watch ------------------------------------------------------------

  /** Watches the hot zone of the current monitor afresh: the next answers say how things are now. */
  private arm(): void {
    if (this.disposed) return;
    this.win?.watch(hotZone(this.monitor)).catch(ignore);
  }

  private disarm(): void {
    this.win?.watch(null).catch(ignore);
  }

  private startAutoCollapse(): void {
    if (this.autoCollapseTimer === null) this.autoCollapseTimer = setInterval(() => void this.autoCollapsePass(), hoverPollMs);
  }

  private stopAutoCollapse(): void {
    if (this.autoCollapseTimer !== null) clearInterval(this.autoCollapseTimer);
    this.autoCollapseTimer = null;
    this.outsideCount = 0;
  }

  /** The display moved the window: at rest, that is where the panel is. */
  private moved(x: number): void {
    if (this.animation !== null || this.disposed) return;
    this.currentX = x;
    this.host.placeChanged?.(x);
  }

  /**
   * Asks the display where the window is once a slide or a docking is done. The
   * moves it reported during a slide were not believed, and the last of them may
   * have come before the slide's end.
   */
  private async readBack(): Promise<void> {
    const win = this.win;
    if (!win) return;
    const position = await quietly(() => win.outerPosition());
    if (position) this.moved(position.x);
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
        void this.readBack();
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
      // Shown for this opening: a full-screen program still in front hides the
      // strip again once the panel has closed (the watch is armed anew then).
      this.hiddenForFullscreen = false;
      this.disarm();
      this.setOpen(true);
      this.openedByHover = byHover;
      this.outsideCount = 0;
      if (byHover) this.startAutoCollapse();
      else this.stopAutoCollapse();
      this.setMotion('opening');
      this.animateDrawerTo(layout.xExpanded, expandMs, () => this.setMotion('open'));
      if (focus) await quietly(() => win.setFocus());
      // Every opening shows fresh data, thumbnails included.
      this.host.refresh({ thumbsTouched: true });
    } finally {
      this.expanding = false;
      // Closed again while this opening still waited (for the focus, on a loaded
      // machine): the watch's first answers after that closing came while they were
      // ignored, and the watch tells only changes. Ask afresh, or a full-screen
      // program in front would keep the strip over it.
      if (!this.isOpen && !this.disposed) this.arm();
    }
  }

  collapseDrawer(): void {
    if (!this.isOpen) return;
    this.setOpen(false);
    this.openedByHover = false;
    this.stopAutoCollapse();
    // The cursor still rests in the hot zone after most closings: it must leave
    // once before hovering opens the panel again.
    this.hoverLatch = true;
    this.arm();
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
    // Read while the window may still be unmapped: the place it is shown at. A
    // window manager that moves it once mapped is heard through the move events;
    // a read right after showing can come before the mapping and undo them.
    await this.readBack();
    await quietly(() => win.show());
    this.hiddenForFullscreen = false;
    if (!this.isOpen) {
      this.setMotion('collapsed');
      this.arm();
    }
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
    this.disarm();
    if (this.isOpen) this.setOpen(false);
    this.openedByHover = false;
    this.stopAutoCollapse();
    await quietly(() => win.hide());
    this.setMotion('hidden');
  }

  // ---- the watch's answers and the auto-collapse poll -------------------------------

  /** Opens the panel when the cursor rests in the hot zone (once per visit of the zone). */
  async hotZoneAnswer(inside: boolean): Promise<void> {
    if (!this.win || this.isOpen || this.expanding || this.hiddenForFullscreen || this.disposed) return;
    if (!inside) {
      this.hoverLatch = false;
      return;
    }
    if (this.hoverLatch) return;
    await this.expandDrawer(false, true);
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

  /**
   * Hides the collapsed strip while a full-screen program is in front, and brings
   * it back after. An open panel is left alone; the watch is armed again when it
   * closes, so the answer is given again then.
   */
  async fullscreenAnswer(fullscreen: boolean): Promise<void> {
    const win = this.win;
    // Switched off, the window stays hidden whatever comes to the front.
    if (!win || !isDrawerEnabled() || this.isOpen || this.expanding || this.disposed) return;
    if (fullscreen && !this.hiddenForFullscreen) {
      this.hiddenForFullscreen = true;
      this.stopAnimation();
      await quietly(() => win.hide());
      if (!this.isOpen) this.setMotion('hidden');
    } else if (!fullscreen && this.hiddenForFullscreen) {
      this.hiddenForFullscreen = false;
      await this.restoreDrawer();
    }
  }

  /**
   * Any opening closes when the window loses the focus to something outside it.
   * The quick input has been left with the window: WebKitGTK tells the input
   * nothing then, and the page's own word on it may come after this event.
   */
  async focusLost(): Promise<void> {
    this.typing = false;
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
