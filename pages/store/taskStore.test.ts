import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as repo from '../data';
import { installTestDb } from '../data/testBackend';
import type { FakeBridge } from '../shell/fakeBridge';
import { createRunAction } from './runAction';
import { createTaskStore } from './taskStore';
import { callsOf, installShell, installStorage, readyStore, removeStorage, seedFixture, settle } from './testSupport';

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
  repo.setDbForTests(null);
  delete (globalThis as { document?: unknown }).document;
  delete (globalThis as { matchMedia?: unknown }).matchMedia;
});

/** The root element's class list, as much of it as the theme code touches. */
function installDocument(): Set<string> {
  const classes = new Set<string>();
  const classList = {
    add: (c: string) => void classes.add(c),
    remove: (c: string) => void classes.delete(c),
    toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c), on),
    contains: (c: string) => classes.has(c),
  };
  (globalThis as { document?: unknown }).document = { documentElement: { classList } };
  return classes;
}

/** A system colour scheme that tests can switch. */
function installSystemScheme(dark: boolean) {
  const listeners: ((e: { matches: boolean }) => void)[] = [];
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: (e: { matches: boolean }) => void) => listeners.push(listener),
  };
  (globalThis as { matchMedia?: unknown }).matchMedia = () => query;
  return {
    listeners,
    switchTo(next: boolean) {
      dark = next;
      for (const l of listeners) l({ matches: next });
    },
  };
}

const windowThemeCalls = () => callsOf(bridge!, 'set_window_theme').map((a) => a.dark);

describe('settings read at creation', () => {
  it.each([
    { stored: null, theme: 'light', dark: false, frame: [false] },
    { stored: 'blue', theme: 'light', dark: false, frame: [false] },
    { stored: 'dark', theme: 'dark', dark: true, frame: [true] },
    { stored: 'system', theme: 'system', dark: true, frame: [null] },
  ])('theme "$stored" → $theme', ({ stored, theme, dark, frame }) => {
    const storage = installStorage();
    if (stored) storage.setItem('brisklist-theme', stored);
    const classes = installDocument();
    installSystemScheme(true);
    bridge = installShell();
    const store = createTaskStore({ isMainPage: true });
    expect(store.getState().theme).toBe(theme);
    expect(classes.has('dark')).toBe(dark);
    expect(windowThemeCalls()).toEqual(frame);
  });

  it('with local storage unavailable: notifications on, sidebar expanded, light theme; setters still work', () => {
    installStorage(true);
    const store = createTaskStore({ isMainPage: true });
    expect(store.getState()).toMatchObject({ notifyEnabled: true, sidebarCollapsed: false, theme: 'light' });
    store.getState().setSidebarCollapsed(true);
    store.getState().toggleTheme();
    store.getState().setNotifyEnabled(false);
    expect(store.getState()).toMatchObject({ notifyEnabled: false, sidebarCollapsed: true, theme: 'dark' });
  });

  it('without any local storage the same defaults hold', () => {
    removeStorage();
    const store = createTaskStore({ isMainPage: true });
    expect(store.getState()).toMatchObject({ notifyEnabled: true, sidebarCollapsed: false, theme: 'light' });
  });

  it('reads the stored switches', () => {
    const storage = installStorage();
    storage.setItem('brisklist-notify-enabled', '0');
    storage.setItem('brisklist-sidebar-collapsed', '1');
    expect(createTaskStore({ isMainPage: true }).getState()).toMatchObject({ notifyEnabled: false, sidebarCollapsed: true });
  });
});

describe('theme switching', () => {
  it('cycles light → dark → system → light, storing each and setting the frame', () => {
    const storage = installStorage();
    const classes = installDocument();
    installSystemScheme(false);
    bridge = installShell();
    const store = createTaskStore({ isMainPage: true });
    const seen: unknown[] = [];
    for (let i = 0; i < 3; i++) {
      store.getState().toggleTheme();
      seen.push([store.getState().theme, storage.getItem('brisklist-theme'), classes.has('dark')]);
    }
    expect(seen).toEqual([
      ['dark', 'dark', true],
      ['system', 'system', false],
      ['light', 'light', false],
    ]);
    expect(windowThemeCalls()).toEqual([false, true, null, false]);
    expect(classes.has('theme-switching')).toBe(true); // removed two frames later
  });

  it('the quick panel never touches the window frame', () => {
    installStorage().setItem('brisklist-theme', 'dark');
    const classes = installDocument();
    bridge = installShell('drawer');
    const store = createTaskStore({ isMainPage: false });
    store.getState().toggleTheme();
    expect(store.getState().theme).toBe('system');
    expect(classes.size).toBeGreaterThan(0);
    expect(windowThemeCalls()).toEqual([]);
  });

  it('follows a system switch only while the theme is "system", with one listener per page', async () => {
    vi.resetModules();
    const fresh = {
      store: await import('./taskStore'),
      db: await import('../data/testBackend'),
      theme: await import('./theme'),
    };
    await fresh.db.installTestDb();
    installStorage();
    const classes = installDocument();
    const scheme = installSystemScheme(false);
    bridge = installShell();
    const store = fresh.store.createTaskStore({ isMainPage: true });
    await store.getState().init({ skipSeed: true });
    fresh.theme.watchSystemTheme(() => 'system', { ownsWindowFrame: true });
    expect(scheme.listeners).toHaveLength(1);

    bridge.calls.length = 0;
    scheme.switchTo(true);
    expect(classes.has('dark')).toBe(false); // theme "light"
    expect(windowThemeCalls()).toEqual([]);

    store.getState().toggleTheme(); // dark
    store.getState().toggleTheme(); // system, the system being dark now
    expect(classes.has('dark')).toBe(true);
    bridge.calls.length = 0;
    scheme.switchTo(false);
    expect(classes.has('dark')).toBe(false);
    scheme.switchTo(true);
    expect(classes.has('dark')).toBe(true);
    expect(windowThemeCalls()).toEqual([null, null]);
  });
});

describe('init', () => {
  beforeEach(() => installStorage());

  it('runs once for concurrent calls, and later calls return the finished run', async () => {
    await seedFixture();
    const seed = vi.spyOn(repo, 'seedIfEmpty');
    const store = createTaskStore({ isMainPage: true });
    const first = store.getState().init();
    expect(store.getState().init()).toBe(first);
    await first;
    expect(store.getState().init()).toBe(first);
    expect(seed).toHaveBeenCalledTimes(1);
    expect(store.getState()).toMatchObject({ ready: true, initError: null });
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('database is locked'))],
    // A step that throws before its first wait fails the run at once.
    [
      'throws at once',
      () => {
        throw new Error('database is locked');
      },
    ],
  ])('a failed start (a step that %s) shows its message; the retry runs every step again and clears it', async (_, failure) => {
    await seedFixture();
    const seed = vi.spyOn(repo, 'seedIfEmpty').mockImplementationOnce(failure);
    const store = createTaskStore({ isMainPage: true });
    await expect(store.getState().init()).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({ ready: false, initError: 'database is locked' });
    await store.getState().init();
    expect(seed).toHaveBeenCalledTimes(2);
    expect(store.getState()).toMatchObject({ ready: true, initError: null });
  });

  it('a thrown text becomes the message as it is', async () => {
    await seedFixture();
    vi.spyOn(repo, 'getAllTodos').mockRejectedValueOnce('disk I/O error');
    const store = createTaskStore({ isMainPage: true });
    await store.getState().init();
    expect(store.getState().initError).toBe('disk I/O error');
  });

  it('the main page seeds, purges expired bin rows, loads, tells the tray and scans silently', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 5, 1, 10, 0, 0));
    await installTestDb();
    bridge = installShell();
    localStorage.setItem('brisklist-drawer-enabled', '0');
    const store = createTaskStore({ isMainPage: true });
    await store.getState().init();
    const s = store.getState();
    expect(s.lists.map((l) => l.name)).toEqual(['我的待办']);
    expect(s.ready).toBe(true);
    await settle();
    expect(callsOf(bridge, 'set_drawer_tray_item')).toEqual([{ enabled: false }]);
  });

  it('the quick panel (skipSeed) creates no list, calls no tray item, scans nothing, but purges and loads', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 5, 1, 10, 0, 0));
    const db = await installTestDb();
    // A list made by hand (not seeded), an expired bin row and a due task.
    await db.run("INSERT INTO lists (name, sort_order, is_default) VALUES ('手建', 0, 0)");
    const old = await repo.createTodo(1, '很久以前删的');
    await db.run('UPDATE todos SET deleted_at = ? WHERE id = ?', ['2025-04-01 09:59:59', old]);
    await repo.createTodo(1, '到期', { due_at: '2025-05-01 09:00:00' });
    bridge = installShell('drawer');
    const store = createTaskStore({ isMainPage: false });
    await store.getState().init({ skipSeed: true });
    await settle();
    const s = store.getState();
    expect(s.lists.map((l) => l.name)).toEqual(['手建']);
    expect(s.recycleCount).toBe(0);
    expect(s.todos.map((t) => [t.title, t.notified_at])).toEqual([['到期', null]]);
    expect(callsOf(bridge, 'set_drawer_tray_item')).toEqual([]);
    expect(callsOf(bridge, 'plugin:notification|notify')).toEqual([]);
    expect(s.notifyPermission).toBe('granted');
  });

  it('skipSeed on an empty database creates no list', async () => {
    await installTestDb();
    const store = createTaskStore({ isMainPage: false });
    await store.getState().init({ skipSeed: true });
    expect(store.getState()).toMatchObject({ ready: true, lists: [], initError: null });
  });

  it('a failing purge never stops the start', async () => {
    await seedFixture();
    vi.spyOn(repo, 'purgeExpiredTodos').mockRejectedValueOnce(new Error('FOREIGN KEY constraint failed'));
    const store = createTaskStore({ isMainPage: true });
    await store.getState().init();
    expect(store.getState()).toMatchObject({ ready: true, initError: null });
  });
});

describe('reload and page state', () => {
  beforeEach(() => installStorage());

  it('refreshAll keeps the thumbnails unless told they changed, and re-reads the selected images', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    const held = store.getState().thumbs;
    expect(held[f.parent]).toEqual([{ id: f.image, src: 'data:image/png;base64,TTTT' }]);
    store.getState().select(f.parent);
    await settle();
    await repo.addImage(f.parent, 'b.png', 'data:image/png;base64,BBBB', null);

    await store.getState().refreshAll(null);
    expect(store.getState().thumbs).toBe(held);
    expect(store.getState().images.map((i) => i.file_name)).toEqual(['a.png', 'b.png']);

    await store.getState().refreshAll({ thumbsTouched: true });
    expect(store.getState().thumbs[f.parent].map((t) => t.src)).toEqual([
      'data:image/png;base64,TTTT',
      'data:image/png;base64,BBBB',
    ]);
  });

  it('jumpToTodo opens a subtask in its list; an unknown id changes nothing', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().setShowCompleted(true);
    const before = store.getState();
    store.getState().jumpToTodo(9999);
    expect(store.getState()).toBe(before);
    store.getState().jumpToTodo(f.child);
    expect(store.getState()).toMatchObject({ view: { type: 'list', id: f.inbox }, selectedId: f.child, showCompleted: false });
  });

  it('select(null) empties the images; setView clears the selection and keeps them', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    store.getState().select(f.parent);
    await settle();
    expect(store.getState().images).toHaveLength(1);
    store.getState().setShowCompleted(true);
    store.getState().setView({ type: 'smart', key: 'today' });
    expect(store.getState()).toMatchObject({ selectedId: null, showCompleted: false });
    expect(store.getState().images).toHaveLength(1);
    store.getState().select(null);
    expect(store.getState().images).toEqual([]);
  });

  it('a failing image load started by select shows its message as a toast', async () => {
    const f = await seedFixture();
    const store = await readyStore();
    vi.spyOn(repo, 'getImages').mockRejectedValueOnce(new Error('database disk image is malformed'));
    store.getState().select(f.parent);
    await settle();
    // The engine's own text, as it wrote it.
    expect(store.getState().toast).toEqual({ message: 'database disk image is malformed' });
  });

  it('the sidebar and onboarding settings are kept', async () => {
    const storage = installStorage();
    const store = createTaskStore({ isMainPage: true });
    store.getState().setSidebarCollapsed(true);
    expect(storage.getItem('brisklist-sidebar-collapsed')).toBe('1');
    store.getState().setSidebarCollapsed(false);
    expect(storage.getItem('brisklist-sidebar-collapsed')).toBe('0');
    store.getState().setOnboardingOpen(true);
    store.getState().completeOnboarding();
    expect(store.getState().onboardingOpen).toBe(false);
    expect(storage.getItem('brisklist-onboarding-done')).toBe('1');
  });
});

describe('runAction', () => {
  it.each([
    ['a rejected promise', () => Promise.reject(new Error('列表不存在'))],
    [
      'a function that throws before its promise',
      () => {
        throw new Error('列表不存在');
      },
    ],
  ])('shows %s as a toast with its message', async (_, work) => {
    const shown: unknown[] = [];
    const run = createRunAction((t) => shown.push(t));
    run(work as () => Promise<unknown>);
    await settle();
    expect(shown).toEqual([{ message: '列表不存在' }]);
  });

  it('shows nothing for a success', async () => {
    const shown: unknown[] = [];
    createRunAction((t) => shown.push(t))(Promise.resolve(1));
    await settle();
    expect(shown).toEqual([]);
  });
});

it('a fresh store holds the starting page state and offers every action', () => {
  installStorage();
  const state = createTaskStore({ isMainPage: true }).getState();
  const entries = Object.entries(state);
  // With nothing stored yet: no data loaded, everything closed, the default settings.
  expect(Object.fromEntries(entries.filter(([, v]) => typeof v !== 'function'))).toEqual({
    ready: false,
    initError: null,
    lists: [],
    todos: [],
    tags: [],
    todoTags: [],
    images: [],
    thumbs: {},
    preview: null,
    view: { type: 'smart', key: 'all' },
    selectedId: null,
    search: '',
    showCompleted: false,
    toast: null,
    recycleOpen: false,
    deletedItems: [],
    recycleCount: 0,
    notifyPermission: 'unsupported',
    notifyEnabled: true,
    theme: 'light',
    sidebarCollapsed: false,
    onboardingOpen: false,
  });
  const actions = entries.filter(([, v]) => typeof v === 'function').map(([k]) => k);
  expect(actions.sort()).toEqual(
    [
      'toggleTheme',
      'setSidebarCollapsed',
      'setOnboardingOpen',
      'completeOnboarding',
      'init',
      'refreshAll',
      'setView',
      'jumpToTodo',
      'select',
      'setSearch',
      'setShowCompleted',
      'showToast',
      'dismissToast',
      'addList',
      'renameList',
      'removeList',
      'addTodo',
      'updateTodo',
      'toggleTodo',
      'batchToggle',
      'batchDelete',
      'deleteTodo',
      'reorderTodo',
      'reorderSubtask',
      'moveTodoToList',
      'clearCompleted',
      'addSubtask',
      'addTag',
      'updateTag',
      'removeTag',
      'toggleTodoTag',
      'loadImages',
      'addTodoImage',
      'removeTodoImage',
      'openImagePreview',
      'closePreview',
      'openRecycle',
      'closeRecycle',
      'restoreFromBin',
      'purgeFromBin',
      'emptyBin',
      'requestNotifyPermission',
      'setNotifyEnabled',
      'scanReminders',
      'exportBackup',
      'importBackup',
      'restoreFromText',
    ].sort(),
  );
});
