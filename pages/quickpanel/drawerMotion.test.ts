import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UnlistenFn } from '../shell/core';
import { installStorage, removeStorage } from '../store/testSupport';
import type { HotZone, MonitorInfo } from './drawerLayout';
import { DrawerController, type DrawerMotion } from './drawerMotion';
import type { DrawerWindow } from './drawerWindow';

// A window shell in memory: the window's place, size and visibility, the cursor,
// the monitors and the events, with every call recorded. Its watch polls as the
// native one does (drawer_watch.cpp): every 250 ms the hot zone while the window
// is shown, every 900 ms the full screen, telling only the first answer after an
// arming and each change.
class FakeWindow implements DrawerWindow {
  visible = false;
  x = 0;
  y = 0;
  width = 800;
  height = 600;
  cursor: [number, number] = [10, 10];
  cursorFails = false;
  fullscreen = false;
  moves: number[] = [];
  focused = 0;
  handlers = new Map<string, (payload: unknown) => void>();
  focusHandler: ((focused: boolean) => void) | null = null;
  movedHandler: ((position: { x: number; y: number }) => void) | null = null;
  /** Where the display puts the window asked to go to x (a window manager's say). */
  place = (x: number) => x;
  zone: HotZone | null = null;
  arms = 0;
  private watchTimers: ReturnType<typeof setTimeout>[] = [];
  private lastHot: boolean | null = null;
  private lastFullscreen: boolean | null = null;
  monitorList: MonitorInfo[] = [
    {
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } },
      scaleFactor: 1,
    },
  ];

  cursorPos = async () => {
    if (this.cursorFails) throw new Error('no cursor');
    return this.cursor;
  };
  foregroundFullscreen = async () => this.fullscreen;
  monitors = async () => this.monitorList;
  currentMonitor = async () => null;
  isVisible = async () => this.visible;
  show = async () => void (this.visible = true);
  hide = async () => void (this.visible = false);
  setSize = async (w: number, h: number) => void ((this.width = w), (this.height = h));
  setPosition = async (x: number, y: number) => {
    this.x = this.place(x);
    this.y = y;
    this.moves.push(x);
    // The display reports the move a moment later.
    const at = { x: this.x, y };
    setTimeout(() => this.movedHandler?.(at), 1);
  };
  outerPosition = async () => ({ x: this.x, y: this.y });
  outerSize = async () => ({ width: this.width, height: this.height });
  setFocus = async () => void this.focused++;
  onFocusChanged = async (handler: (focused: boolean) => void): Promise<UnlistenFn> => {
    this.focusHandler = handler;
    return () => (this.focusHandler = null);
  };
  onMoved = async (handler: (position: { x: number; y: number }) => void): Promise<UnlistenFn> => {
    this.movedHandler = handler;
    return () => (this.movedHandler = null);
  };
  watch = async (zone: HotZone | null) => {
    for (const t of this.watchTimers) clearInterval(t);
    this.watchTimers = [];
    this.zone = zone;
    this.lastHot = this.lastFullscreen = null;
    if (!zone) return;
    this.arms++;
    const hover = () => {
      if (!this.visible || this.cursorFails) return;
      const [cx, cy] = this.cursor;
      const hot = cx >= zone.left && cx <= zone.right && cy >= zone.top && cy <= zone.bottom;
      if (hot !== this.lastHot) this.handlers.get('drawer-hot-zone')?.((this.lastHot = hot));
    };
    const fullscreen = () => {
      if (this.fullscreen !== this.lastFullscreen)
        this.handlers.get('drawer-fullscreen')?.((this.lastFullscreen = this.fullscreen));
    };
    // The first answers at once (they reach the page after the arming call returned).
    this.watchTimers.push(
      setTimeout(() => (hover(), fullscreen()), 0),
      setInterval(hover, 250),
      setInterval(fullscreen, 900),
    );
  };
  get watching(): boolean {
    return this.zone !== null;
  }
  listen = async (event: string, handler: (payload: unknown) => void): Promise<UnlistenFn> => {
    this.handlers.set(event, handler);
    return () => this.handlers.delete(event);
  };
  send(event: string, payload: unknown = null) {
    const handler = this.handlers.get(event);
    if (!handler) throw new Error(`nobody listens to ${event}`);
    handler(payload);
  }
}

const hotSpot: [number, number] = [1919, 520];
const away: [number, number] = [900, 500];

let win: FakeWindow;
let refreshes: unknown[];
let motions: DrawerMotion[];
let panel: DrawerController;

async function startPanel(): Promise<void> {
  panel = new DrawerController(
    win,
    {
      refresh: (options) => refreshes.push(options),
      openChanged: () => undefined,
      pinChanged: () => undefined,
      motionChanged: (m) => motions.push(m),
    },
    () => Date.now(),
  );
  await panel.start();
}

/** Lets the timers run for `ms` and every promise they start settle. */
const pass = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  installStorage();
  win = new FakeWindow();
  refreshes = [];
  motions = [];
});
afterEach(() => {
  panel?.dispose();
  vi.useRealTimers();
  removeStorage();
});

describe('start', () => {
  it('docks the window collapsed at the right edge, shows it and listens', async () => {
    await startPanel();
    expect([win.x, win.y, win.width, win.height, win.visible]).toEqual([1917, 156, 360, 728, true]);
    expect(panel.currentX).toBe(1917);
    expect([...win.handlers.keys()].sort()).toEqual([
      'brisklist:data-changed',
      'brisklist:drawer-enabled',
      'drawer-fullscreen',
      'drawer-hot-zone',
      'drawer-restore',
      'drawer-show',
      'drawer-toggle',
    ]);
    expect(win.zone).toEqual({ left: 1917, right: 1920, top: 498, bottom: 542 });
    expect(win.focusHandler).not.toBeNull();
    expect(motions).toEqual(['collapsed']);
  });

  it('switched off at load: shows nothing, listens to nothing and never tests for full screen', async () => {
    localStorage.setItem('brisklist-drawer-enabled', '0');
    const fullscreen = vi.spyOn(win, 'foregroundFullscreen');
    await startPanel();
    await pass(5000);
    expect(win.visible).toBe(false);
    expect(win.handlers.size).toBe(0);
    expect(fullscreen).not.toHaveBeenCalled();
    expect(win.arms).toBe(0);
  });
});

describe('hover', () => {
  it('opens once the cursor rests in the hot zone, sliding to the open place in 180 ms', async () => {
    await startPanel();
    win.cursor = hotSpot;
    await pass(250);
    expect(panel.isOpen).toBe(true);
    expect(panel.openedByHover).toBe(true);
    await pass(200);
    expect(win.x).toBe(1560);
    // Eased: the first tick after the start is already well on its way.
    expect(win.moves[1]).toBe(1917);
    expect(win.moves[2]).toBeLessThan(1917 - 357 * 0.2);
    expect(win.moves.at(-1)).toBe(1560);
    expect(motions.at(-1)).toBe('open');
    expect(refreshes).toEqual([{ thumbsTouched: true }]);
  });

  it.each([
    ['the zone top', [1917, 498]],
    ['the zone bottom', [1920, 542]],
  ])('counts %s as inside', async (_, cursor) => {
    await startPanel();
    win.cursor = cursor as [number, number];
    await pass(250);
    expect(panel.isOpen).toBe(true);
  });

  it.each([
    ['left of the zone', [1916, 520]],
    ['above the zone', [1919, 497]],
    ['below the zone', [1919, 543]],
  ])('stays closed with the cursor %s', async (_, cursor) => {
    await startPanel();
    win.cursor = cursor as [number, number];
    await pass(1000);
    expect(panel.isOpen).toBe(false);
  });

  it('closes a hover opening after two passes outside; after any closing the cursor must leave the zone before it reopens', async () => {
    await startPanel();
    win.cursor = hotSpot;
    await pass(500);
    win.cursor = away;
    await pass(250);
    expect(panel.isOpen).toBe(true);
    await pass(250);
    expect(panel.isOpen).toBe(false);
    await pass(200);
    expect(win.x).toBe(1917);

    // Closed with the cursor still resting in the zone (Escape, say): it stays shut...
    win.cursor = hotSpot;
    await pass(500);
    expect(panel.isOpen).toBe(true);
    panel.collapseDrawer();
    await pass(1000);
    expect(panel.isOpen).toBe(false);
    // ...until one pass saw the cursor outside.
    win.cursor = away;
    await pass(250);
    expect(panel.hoverLatch).toBe(false);
    win.cursor = hotSpot;
    await pass(250);
    expect(panel.isOpen).toBe(true);
  });

  it('a pass that cannot read the cursor neither counts nor resets', async () => {
    await startPanel();
    win.cursor = hotSpot;
    await pass(500);
    win.cursor = away;
    await pass(250);
    expect(panel.outsideCount).toBe(1);
    win.cursorFails = true;
    await pass(750);
    expect(panel.outsideCount).toBe(1);
    expect(panel.isOpen).toBe(true);
    win.cursorFails = false;
    await pass(250);
    expect(panel.isOpen).toBe(false);
  });

  it.each([
    ['pinned', (p: DrawerController) => p.togglePin(), 'stays open'],
    ['showing its menu', (p: DrawerController) => void (p.menuOpen = true), 'stays open'],
    // The quick input is left with the window: a focus loss ends typing, whatever the page said.
    ['typing', (p: DrawerController) => void (p.typing = true), 'closes'],
  ])('stays open with the cursor away while %s; on a focus loss it then %s', async (_, hold, afterFocusLoss) => {
    await startPanel();
    win.cursor = hotSpot;
    await pass(500);
    hold(panel);
    win.cursor = away;
    await pass(2000);
    expect(panel.isOpen).toBe(true);
    win.focusHandler?.(false);
    await pass(10);
    expect(panel.isOpen).toBe(afterFocusLoss === 'stays open');
  });

  it('closes a hover opening again once typing ended with a focus loss', async () => {
    await startPanel();
    win.cursor = hotSpot;
    await pass(500);
    panel.typing = true;
    win.cursor = [1600, 500];
    win.focusHandler?.(false);
    await pass(10);
    expect([panel.isOpen, panel.typing]).toEqual([true, false]);
    win.cursor = away;
    await pass(500);
    expect(panel.isOpen).toBe(false);
  });
});

describe('shortcut, tray and events', () => {
  it('toggles on the shortcut with the focus, and a shortcut opening stays open when the cursor leaves', async () => {
    await startPanel();
    win.send('drawer-toggle');
    await pass(200);
    expect([panel.isOpen, panel.openedByHover, win.focused, win.x]).toEqual([true, false, 1, 1560]);
    await pass(2000);
    expect(panel.isOpen).toBe(true);
    win.send('drawer-toggle');
    expect(panel.isOpen).toBe(false);
    await pass(200);
    expect(win.x).toBe(1917);
  });

  it('does nothing on the shortcut or the tray while switched off', async () => {
    await startPanel();
    localStorage.setItem('brisklist-drawer-enabled', '0');
    win.send('drawer-toggle');
    win.send('drawer-show');
    await pass(500);
    expect(panel.isOpen).toBe(false);
  });

  it('keeps an open panel open on the tray item, focusing and reloading it', async () => {
    await startPanel();
    win.send('drawer-show');
    await pass(200);
    win.send('drawer-show');
    await pass(200);
    expect(panel.isOpen).toBe(true);
    expect(win.focused).toBe(2);
    expect(refreshes).toHaveLength(2);
  });

  it('reverses a closing slide from where it is', async () => {
    await startPanel();
    win.send('drawer-toggle');
    await pass(200);
    panel.collapseDrawer();
    await pass(48);
    const midway = win.x;
    expect(midway).toBeGreaterThan(1560);
    expect(midway).toBeLessThan(1917);
    win.send('drawer-toggle');
    await pass(0);
    expect(win.moves.at(-1)).toBe(midway);
    const after = win.moves.slice(win.moves.lastIndexOf(midway));
    expect(after.every((x) => x <= midway)).toBe(true);
    await pass(200);
    expect(win.x).toBe(1560);
  });

  it('opens on the monitor under the cursor, from its collapsed place, at its scale', async () => {
    win.monitorList.push({
      position: { x: 1920, y: 0 },
      size: { width: 2880, height: 1620 },
      workArea: { position: { x: 1920, y: 0 }, size: { width: 2880, height: 1560 } },
      scaleFactor: 1.5,
    });
    await startPanel();
    win.cursor = [3000, 800];
    win.send('drawer-toggle');
    await pass(0);
    expect([win.width, win.height]).toEqual([540, 1092]);
    expect(win.moves).toContain(4795);
    await pass(200);
    expect([win.x, win.y]).toEqual([4260, 234]);
  });

  it('re-docks on drawer-restore only while closed', async () => {
    await startPanel();
    win.send('drawer-toggle');
    await pass(200);
    win.send('drawer-restore');
    await pass(10);
    expect(win.x).toBe(1560);
    panel.collapseDrawer();
    await pass(200);
    win.hide();
    win.send('drawer-restore');
    await pass(10);
    expect([win.visible, win.x]).toEqual([true, 1917]);
  });

  it('reloads on data changes with the payload as options', async () => {
    await startPanel();
    win.send('brisklist:data-changed', null);
    win.send('brisklist:data-changed', { thumbsTouched: true });
    expect(refreshes).toEqual([null, { thumbsTouched: true }]);
  });

  it('switched off while open, forgets the opening; switched on, shows a collapsed strip', async () => {
    await startPanel();
    win.send('drawer-toggle');
    await pass(200);
    win.send('brisklist:drawer-enabled', false);
    await pass(10);
    expect([win.visible, panel.isOpen]).toEqual([false, false]);
    win.send('brisklist:drawer-enabled', true);
    await pass(10);
    expect([win.visible, panel.isOpen, win.x]).toEqual([true, false, 1917]);
    expect(motions.at(-1)).toBe('collapsed');
  });

  it('collapses on focus loss with the cursor outside, and not with the cursor inside', async () => {
    await startPanel();
    win.send('drawer-toggle');
    await pass(200);
    win.cursor = [1600, 500];
    win.focusHandler?.(false);
    await pass(10);
    expect(panel.isOpen).toBe(true);
    win.cursor = away;
    win.focusHandler?.(false);
    await pass(10);
    expect(panel.isOpen).toBe(false);
  });

  it('Escape collapses unless the menu is open', async () => {
    await startPanel();
    expect(panel.escapeCollapses('Escape', null)).toBe(true);
    expect(panel.escapeCollapses('Enter', null)).toBe(false);
    panel.menuOpen = true;
    expect(panel.escapeCollapses('Escape', null)).toBe(false);
  });

  it('stores the pin', async () => {
    await startPanel();
    panel.togglePin();
    expect(localStorage.getItem('brisklist-drawer-pin')).toBe('1');
    panel.togglePin();
    expect(localStorage.getItem('brisklist-drawer-pin')).toBe('0');
  });
});

describe('full screen', () => {
  it('hides the collapsed strip while a full-screen program is in front and brings it back after', async () => {
    await startPanel();
    win.fullscreen = true;
    await pass(900);
    expect([win.visible, panel.hiddenForFullscreen]).toEqual([false, true]);
    // Hidden, the hover poll asks nothing.
    const cursor = vi.spyOn(win, 'cursorPos');
    await pass(1000);
    expect(cursor).not.toHaveBeenCalled();
    win.fullscreen = false;
    await pass(900);
    expect([win.visible, panel.hiddenForFullscreen, win.x]).toEqual([true, false, 1917]);
  });

  it('hides the strip again when a panel opened over a full-screen program closes, and hover works after it leaves', async () => {
    await startPanel();
    win.fullscreen = true;
    await pass(900);
    expect(win.visible).toBe(false);
    // The shortcut opens it over the full-screen program...
    win.send('drawer-toggle');
    await pass(200);
    expect([win.visible, panel.isOpen]).toEqual([true, true]);
    // ...and once closed, the strip does not stay over it.
    win.send('drawer-toggle');
    await pass(1000);
    expect([win.visible, panel.hiddenForFullscreen]).toEqual([false, true]);
    expect(motions.at(-1)).toBe('hidden');
    win.fullscreen = false;
    await pass(900);
    expect(win.visible).toBe(true);
    win.cursor = away;
    await pass(250);
    win.cursor = hotSpot;
    await pass(250);
    expect(panel.isOpen).toBe(true);
  });

  it('hides the strip when the shortcut closes the panel while its opening still waits for the focus', async () => {
    await startPanel();
    win.fullscreen = true;
    await pass(900);
    // A loaded machine: the focus call of the opening is slow to answer.
    let focusDone = () => {};
    win.setFocus = () => new Promise<undefined>((resolve) => (focusDone = () => resolve(undefined)));
    win.send('drawer-toggle');
    await pass(200);
    expect(panel.isOpen).toBe(true);
    // Closed again before that call answered: the watch's first answer comes meanwhile.
    win.send('drawer-toggle');
    await pass(1000);
    focusDone();
    await pass(1000);
    expect([win.visible, panel.hiddenForFullscreen, motions.at(-1)]).toEqual([false, true, 'hidden']);
  });

  it('leaves an open panel alone', async () => {
    await startPanel();
    win.send('drawer-toggle');
    await pass(200);
    win.fullscreen = true;
    await pass(2700);
    expect(win.visible).toBe(true);
  });

  it('keeps a switched-off panel hidden after the full-screen program leaves', async () => {
    await startPanel();
    win.fullscreen = true;
    await pass(900);
    localStorage.setItem('brisklist-drawer-enabled', '0');
    win.send('brisklist:drawer-enabled', false);
    win.fullscreen = false;
    await pass(2700);
    expect(win.visible).toBe(false);
  });
});

describe('at rest', () => {
  it('asks the window nothing while the answers do not change, and runs no timer of its own', async () => {
    await startPanel();
    await pass(100);
    const asked = ['cursorPos', 'foregroundFullscreen', 'isVisible', 'outerPosition', 'outerSize', 'monitors'].map((name) =>
      vi.spyOn(win, name as 'cursorPos'),
    );
    const answers = vi.spyOn(panel, 'hotZoneAnswer');
    const timersOfTheWatch = vi.getTimerCount();
    await pass(10000);
    for (const spy of asked) expect(spy).not.toHaveBeenCalled();
    expect(answers).not.toHaveBeenCalled();
    // Only the watch's two polls are running; the page polls nothing.
    expect(timersOfTheWatch).toBe(2);
    // A change of the answer is heard at the next pass.
    win.cursor = hotSpot;
    await pass(250);
    expect(answers).toHaveBeenCalledWith(true);
  });

  it('believes the display about where the window is: a window manager that keeps it on screen is not argued with', async () => {
    const placed: number[] = [];
    win.place = (x) => Math.min(x, 1884);
    panel = new DrawerController(
      win,
      {
        refresh: () => undefined,
        openChanged: () => undefined,
        pinChanged: () => undefined,
        motionChanged: () => undefined,
        placeChanged: (x) => placed.push(x),
      },
      () => Date.now(),
    );
    await panel.start();
    await pass(10);
    expect([panel.currentX, placed.at(-1)]).toEqual([1884, 1884]);
    win.send('drawer-toggle');
    await pass(300);
    expect([panel.currentX, placed.at(-1)]).toEqual([1560, 1560]);
    win.send('drawer-toggle');
    await pass(300);
    expect([panel.currentX, placed.at(-1)]).toEqual([1884, 1884]);
  });
});

describe('outside the shell', () => {
  it('starts nothing and opens nothing', async () => {
    panel = new DrawerController(null, {
      refresh: () => refreshes.push(1),
      openChanged: () => undefined,
      pinChanged: () => undefined,
      motionChanged: (m) => motions.push(m),
    });
    await panel.start();
    await panel.expandDrawer(true, false);
    await pass(5000);
    expect([panel.isOpen, panel.docked, refreshes.length, motions.length]).toEqual([false, false, 0, 0]);
  });
});
