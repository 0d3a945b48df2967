// Which store actions tell the other window about a change, and with which payload.
import { afterEach, describe, expect, it } from 'vitest';
import { setDbForTests } from '../data';
import type { FakeBridge } from '../shell/fakeBridge';
import { onDataChanged } from './bridge';
import type { TaskStoreHook } from './taskStore';
import { emittedPayloads, installShell, installStorage, readyStore, seedFixture, settle, type Fixture } from './testSupport';
import type { TaskStore } from './types';

const thumbs = { thumbsTouched: true };

interface EventCase {
  action: keyof TaskStore | string;
  run: (s: TaskStore, f: Fixture, bridge: FakeBridge) => Promise<unknown> | void;
  /** Store state to put in place before the action. */
  before?: (store: TaskStoreHook, f: Fixture) => void;
  emits: unknown[];
}

const backupText = JSON.stringify({
  app: 'brisklist',
  version: 1,
  exported_at: '2025-03-07 10:00:00',
  data: {
    lists: [{ id: 1, name: '导入', sort_order: 0, is_default: 1, created_at: '2025-01-01 00:00:00' }],
    todos: [],
    tags: [],
    todo_tags: [],
    images: [],
  },
});

const cases: EventCase[] = [
  // Data changes announced without thumbnails.
  { action: 'addList', run: (s) => s.addList('新列表'), emits: [null] },
  { action: 'renameList', run: (s, f) => s.renameList(f.work, '改名'), emits: [null] },
  { action: 'removeList', run: (s, f) => s.removeList(f.work, 'cascade'), emits: [null] },
  { action: 'addTodo', run: (s) => s.addTodo('新任务'), emits: [null] },
  { action: 'updateTodo', run: (s, f) => s.updateTodo(f.parent, { title: '改' }), emits: [null] },
  { action: 'toggleTodo', run: (s, f) => s.toggleTodo(f.parent), emits: [null] },
  { action: 'batchToggle', run: (s, f) => s.batchToggle([f.parent, f.other]), emits: [null] },
  { action: 'batchDelete', run: (s, f) => s.batchDelete([f.parent, f.other]), emits: [null] },
  { action: 'deleteTodo', run: (s, f) => s.deleteTodo(f.parent), emits: [null] },
  {
    action: 'reorderTodo',
    run: async (s, f) => {
      await s.addTodo('第二个');
      const second = s.todos.find((t) => t.title === '第二个')!;
      return s.reorderTodo(f.parent, second.id, 'above');
    },
    emits: [null, null],
  },
  { action: 'moveTodoToList', run: (s, f) => s.moveTodoToList(f.parent, f.work), emits: [null] },
  { action: 'addSubtask', run: (s, f) => s.addSubtask(f.parent, '子'), emits: [null] },
  // Data changes that may touch thumbnails.
  {
    action: 'clearCompleted',
    before: (store, f) => store.getState().setView({ type: 'list', id: f.inbox }),
    run: (s) => s.clearCompleted(),
    emits: [thumbs],
  },
  { action: 'addTodoImage', run: (s, f) => s.addTodoImage(f.parent, 'b.png', 'data:image/png;base64,BBBB'), emits: [thumbs] },
  { action: 'removeTodoImage', run: (s, f) => s.removeTodoImage(f.image), emits: [thumbs] },
  { action: 'restoreFromBin', run: (s, f) => s.restoreFromBin(f.binned), emits: [thumbs] },
  { action: 'purgeFromBin', run: (s, f) => s.purgeFromBin(f.binned), emits: [thumbs] },
  { action: 'emptyBin', run: (s) => s.emptyBin(), emits: [thumbs] },
  { action: 'restoreFromText', run: (s) => s.restoreFromText(backupText), emits: [thumbs] },
  {
    action: 'importBackup',
    run: (s, _f, bridge) => {
      bridge.on('plugin:dialog|open', () => '/home/u/b.json');
      bridge.on('backup_reader_open', () => 'reader');
      const pieces = [backupText, null];
      bridge.on('backup_reader_next', () => pieces.shift() ?? null);
      return s.importBackup();
    },
    emits: [thumbs],
  },
  // Changes the other window picks up at its next reload.
  {
    action: 'reorderSubtask',
    run: async (s, f) => {
      await s.addSubtask(f.parent, '另一个子任务');
      const sibling = s.todos.find((t) => t.title === '另一个子任务')!;
      return s.reorderSubtask(f.child, sibling.id, 'above');
    },
    emits: [null], // the addSubtask above only
  },
  { action: 'addTag', run: (s) => s.addTag('新标签'), emits: [] },
  { action: 'updateTag', run: (s, f) => s.updateTag(f.tag, { name: '改', color: '#E24B4A' }), emits: [] },
  { action: 'removeTag', run: (s, f) => s.removeTag(f.tag), emits: [] },
  { action: 'toggleTodoTag', run: (s, f) => s.toggleTodoTag(f.other, f.tag), emits: [] },
  {
    action: 'scanReminders',
    run: async (s, f) => {
      await s.updateTodo(f.other, { due_at: '2000-01-01 09:00:00' });
      return s.scanReminders(false);
    },
    emits: [null], // the updateTodo above only
  },
  {
    action: 'undo of a deletion',
    run: async (s, f) => {
      await s.deleteTodo(f.parent);
      return s.toast!.undo!();
    },
    emits: [null],
  },
  {
    action: 'undo of a move',
    run: async (s, f) => {
      await s.moveTodoToList(f.parent, f.work);
      return s.toast!.undo!();
    },
    emits: [null],
  },
  // Nothing to do: no event.
  { action: 'deleteTodo of an unknown id', run: (s) => s.deleteTodo(9999), emits: [] },
  { action: 'clearCompleted outside a list or the completed view', run: (s) => s.clearCompleted(), emits: [] },
  { action: 'addTodo with a blank title', run: (s) => s.addTodo('   '), emits: [] },
  { action: 'batchDelete of nothing', run: (s) => s.batchDelete([]), emits: [] },
  { action: 'removeTodoImage of an unknown image', run: (s) => s.removeTodoImage(9999), emits: [] },
  // Page state and reads only.
  { action: 'refreshAll', run: (s) => s.refreshAll(thumbs), emits: [] },
  { action: 'init', run: (s) => s.init(), emits: [] },
  { action: 'toggleTheme', run: (s) => s.toggleTheme(), emits: [] },
  { action: 'setSidebarCollapsed', run: (s) => s.setSidebarCollapsed(true), emits: [] },
  { action: 'setOnboardingOpen', run: (s) => s.setOnboardingOpen(true), emits: [] },
  { action: 'completeOnboarding', run: (s) => s.completeOnboarding(), emits: [] },
  { action: 'setView', run: (s) => s.setView({ type: 'smart', key: 'today' }), emits: [] },
  { action: 'jumpToTodo', run: (s, f) => s.jumpToTodo(f.child), emits: [] },
  { action: 'select', run: (s, f) => s.select(f.parent), emits: [] },
  { action: 'setSearch', run: (s) => s.setSearch('x'), emits: [] },
  { action: 'setShowCompleted', run: (s) => s.setShowCompleted(true), emits: [] },
  { action: 'showToast', run: (s) => s.showToast({ message: 'x' }), emits: [] },
  { action: 'dismissToast', run: (s) => s.dismissToast(), emits: [] },
  { action: 'loadImages', run: (s, f) => s.loadImages(f.parent), emits: [] },
  { action: 'openImagePreview', run: (s, f) => s.openImagePreview(f.image), emits: [] },
  { action: 'closePreview', run: (s) => s.closePreview(), emits: [] },
  { action: 'openRecycle', run: (s) => s.openRecycle(), emits: [] },
  { action: 'closeRecycle', run: (s) => s.closeRecycle(), emits: [] },
  { action: 'requestNotifyPermission', run: (s) => s.requestNotifyPermission(), emits: [] },
  { action: 'setNotifyEnabled', run: (s) => s.setNotifyEnabled(true), emits: [] },
  {
    action: 'exportBackup',
    run: (s, _f, bridge) => {
      bridge.on('plugin:dialog|save', () => '/home/u/b.json');
      return s.exportBackup();
    },
    emits: [],
  },
];

describe('change events of the store actions', () => {
  let bridge: FakeBridge | null = null;
  afterEach(() => {
    bridge?.uninstall();
    bridge = null;
    setDbForTests(null);
  });

  it('covers every action of the store', async () => {
    installStorage();
    await seedFixture();
    const store = await readyStore();
    const actions = Object.entries(store.getState())
      .filter(([, v]) => typeof v === 'function')
      .map(([k]) => k);
    const covered = new Set(cases.map((c) => c.action));
    expect(actions.filter((a) => !covered.has(a))).toEqual([]);
  });

  it.each(cases)('$action → $emits', async ({ run, before, emits }) => {
    installStorage();
    const fixture = await seedFixture();
    bridge = installShell();
    const store = await readyStore();
    before?.(store, fixture);
    await settle();
    bridge.calls.length = 0;
    // Every read goes to the state as it is now, not as it was when the case began.
    const live = new Proxy({} as TaskStore, { get: (_, key) => store.getState()[key as keyof TaskStore] });
    await run(live, fixture, bridge);
    await settle();
    expect(emittedPayloads(bridge)).toEqual(emits);
    for (const call of bridge.calls.filter((c) => c.cmd === 'plugin:event|emit')) {
      expect(call.args.event).toBe('brisklist:data-changed');
    }
  });
});

describe('two windows kept in step', () => {
  let bridge: FakeBridge | null = null;
  afterEach(() => {
    bridge?.uninstall();
    bridge = null;
    setDbForTests(null);
  });

  it('a change in one window reaches the other through the event, thumbnails only when touched', async () => {
    installStorage();
    const f = await seedFixture();
    bridge = installShell();
    const main = await readyStore(true);
    const panel = await readyStore(false);
    // What both pages do with the event: reload with the payload as options.
    for (const store of [main, panel]) await onDataChanged((options) => void store.getState().refreshAll(options));
    const mainThumbs = main.getState().thumbs;

    await panel.getState().addTodo('从快捷面板加的');
    await settle();
    expect(main.getState().todos.map((t) => t.title)).toContain('从快捷面板加的');
    expect(main.getState().thumbs).toBe(mainThumbs);

    await panel.getState().addTodoImage(f.other, 'c.png', 'data:image/png;base64,CCCC');
    await settle();
    expect(main.getState().thumbs[f.other]?.map((t) => t.src)).toEqual(['data:image/png;base64,CCCC']);

    // Tag edits are not announced: the other window shows them at its next reload.
    await panel.getState().addTag('只在面板');
    await settle();
    expect(main.getState().tags.map((t) => t.name)).not.toContain('只在面板');
  });
});
