import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as repo from '../data';
import type { FakeBridge } from '../shell/fakeBridge';
import { callsOf, installShell, installStorage, readyStore, seedFixture, settle } from './testSupport';
import { buildTaskView } from './viewModel';

// Friday 2025-03-07 10:00 local time; only the date is faked, timers stay real.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2025, 2, 7, 10, 0, 0));
});
let bridge: FakeBridge | null = null;
afterEach(() => {
  vi.useRealTimers();
  bridge?.uninstall();
  bridge = null;
  delete (globalThis as { Notification?: unknown }).Notification;
  repo.setDbForTests(null);
});

const notified = () => callsOf(bridge!, 'plugin:notification|notify').map((a) => a.options);

async function withDue(count: number) {
  const f = await seedFixture();
  const ids: number[] = [];
  for (let i = 1; i <= count; i++) ids.push(await repo.createTodo(f.work, `到期${i}`, { due_at: `2025-03-07 0${i}:00:00` }));
  return { f, ids };
}

describe('reminder scan inside the desktop program', () => {
  beforeEach(() => {
    installStorage();
    bridge = installShell();
  });

  // The summary opens its first task, as its click does in a browser, not the overdue
  // view: that view shows neither a subtask nor a task due this very second, and
  // the summary counts both.
  it('four due tasks give one summary that opens the first of them; the stamps stop a second scan', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.child, { due_at: '2025-03-07 09:00:00' });
    const due = [
      f.child,
      await repo.createTodo(f.work, '打电话', { due_at: '2025-03-07 10:00:00' }),
      await repo.createTodo(f.work, '交房租', { due_at: '2025-03-06' }),
      await repo.createTodo(f.work, '取快递', { due_at: '2025-03-07 08:00:00' }),
    ];
    const store = await readyStore();
    store.setState({ notifyPermission: 'granted' });
    const { todos, lists } = store.getState();
    const overdueView = buildTaskView({ type: 'smart', key: 'overdue' }, lists, todos, '').activeItems.map((t) => t.id);
    expect(due.filter((id) => !overdueView.includes(id))).toEqual(due.slice(0, 2));
    const first = todos.find((t) => due.includes(t.id))!.id;

    await store.getState().scanReminders(false);
    expect(notified()).toEqual([{ title: '素笺', body: '你有 4 条已到期的提醒，点击查看', todo: first }]);
    expect(store.getState().toast).toEqual({ message: '提醒：4 条待办已到时间' });
    const stamps = store
      .getState()
      .todos.filter((t) => due.includes(t.id))
      .map((t) => t.notified_at);
    expect(stamps).toEqual(Array(4).fill('2025-03-07 10:00:00'));

    store.getState().dismissToast();
    await store.getState().scanReminders(false);
    expect(notified()).toHaveLength(1);
    expect(store.getState().toast).toBeNull();
  });

  it('three due tasks give three notifications in list order, each opening its task; a subtask names its parent', async () => {
    const f = await seedFixture();
    await repo.updateTodo(f.child, { due_at: '2025-03-07 09:00:00' });
    await repo.createTodo(f.work, '交房租', { due_at: '2025-03-07' }); // due only at 23:59:59
    const call = await repo.createTodo(f.work, '打电话', { due_at: '2025-03-07 10:00:00' }); // due this very second
    const parcel = await repo.createTodo(f.work, '取快递', { due_at: '2025-03-06' });
    const store = await readyStore();
    store.setState({ notifyPermission: 'granted' });
    await store.getState().scanReminders(true);
    expect(notified()).toEqual([
      { title: '素笺提醒', body: '取快递', todo: parcel },
      { title: '素笺提醒', body: '打电话', todo: call },
      { title: '素笺提醒', body: '【写周报】收集数据', todo: f.child },
    ]);
    expect(store.getState().toast).toBeNull(); // silent
  });

  it.each([
    [
      'a service that came up after the start is used',
      true,
      [{ title: '素笺提醒', body: '到期1', todo: expect.any(Number) as number }],
      'granted',
    ],
    ['a service that went away is not trusted from the start-up answer', false, [], 'default'],
  ])('asks the notification service again at each scan: %s', async (_name, answers, sent, permission) => {
    await withDue(1);
    const store = await readyStore();
    store.setState({ notifyPermission: answers ? 'default' : 'granted' });
    bridge!.on('plugin:notification|is_permission_granted', () => answers);
    await store.getState().scanReminders(true);
    expect(notified()).toEqual(sent);
    expect(store.getState().notifyPermission).toBe(permission);
  });

  it('with notifications switched off the tasks are stamped and the toast still shows', async () => {
    localStorage.setItem('brisklist-notify-enabled', '0');
    await withDue(2);
    const store = await readyStore();
    store.setState({ notifyPermission: 'granted' });
    await store.getState().scanReminders(false);
    expect(notified()).toEqual([]);
    expect(store.getState().todos.filter((t) => t.notified_at !== null)).toHaveLength(2);
    expect(store.getState().toast?.message).toBe('提醒：2 条待办已到时间');
  });

  it('completed tasks never remind; reopening a due one makes it remind again', async () => {
    const { ids } = await withDue(1);
    const store = await readyStore();
    store.setState({ notifyPermission: 'granted' });
    await store.getState().toggleTodo(ids[0]);
    await store.getState().scanReminders(true);
    expect(notified()).toEqual([]);
    await store.getState().toggleTodo(ids[0]);
    await store.getState().scanReminders(true);
    expect(notified()).toEqual([{ title: '素笺提醒', body: '到期1', todo: ids[0] }]);
  });

  it('the start scan knows the real permission before it stamps anything', async () => {
    const { ids } = await withDue(1);
    const store = await readyStore();
    expect(store.getState().notifyPermission).toBe('unsupported'); // no web notifications in this page
    await store.getState().init();
    expect(store.getState().notifyPermission).toBe('granted');
    expect(notified()).toEqual([{ title: '素笺提醒', body: '到期1', todo: ids[0] }]);
    expect(store.getState().toast).toBeNull();
  });

  it('a desktop that refuses notifications gets none, and the tasks are still stamped', async () => {
    bridge!.on('plugin:notification|is_permission_granted', () => false);
    await withDue(1);
    const store = await readyStore();
    await store.getState().init();
    expect(store.getState().notifyPermission).toBe('default');
    expect(notified()).toEqual([]);
    expect(store.getState().todos.find((t) => t.title === '到期1')?.notified_at).toBe('2025-03-07 10:00:00');
  });

  it.each([
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['default', 'denied'],
  ])('a permission request answered "%s" leaves "%s"', async (answer, state) => {
    bridge!.on('plugin:notification|request_permission', () => answer);
    await seedFixture();
    const store = await readyStore();
    await store.getState().requestNotifyPermission();
    expect(store.getState().notifyPermission).toBe(state);
  });

  it('switching notifications on stores the choice and asks for permission', async () => {
    await seedFixture();
    const store = await readyStore();
    store.getState().setNotifyEnabled(false);
    expect(localStorage.getItem('brisklist-notify-enabled')).toBe('0');
    expect(callsOf(bridge!, 'plugin:notification|request_permission')).toHaveLength(0);
    store.getState().setNotifyEnabled(true);
    await settle();
    expect(localStorage.getItem('brisklist-notify-enabled')).toBe('1');
    expect(store.getState()).toMatchObject({ notifyEnabled: true, notifyPermission: 'granted' });
  });
});

/** The web Notifications interface of a plain browser, recording what it shows. */
function installWebNotifications(permission: NotificationPermission) {
  const shown: FakeNotification[] = [];
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn(async () => 'granted' as NotificationPermission);
    onclick: (() => void) | null = null;
    closed = false;
    constructor(
      readonly title: string,
      readonly options: { body: string },
    ) {
      shown.push(this);
    }
    close() {
      this.closed = true;
    }
  }
  (globalThis as { Notification?: unknown }).Notification = FakeNotification;
  return shown;
}

describe('reminder scan in a plain browser', () => {
  beforeEach(() => installStorage());

  it('a click on a reminder opens the task in its list and closes the notification', async () => {
    const shown = installWebNotifications('granted');
    const f = await seedFixture();
    await repo.updateTodo(f.child, { due_at: '2025-03-07 09:00:00' });
    const store = await readyStore();
    await store.getState().scanReminders(false);
    expect(shown.map((n) => [n.title, n.options.body])).toEqual([['素笺提醒', '【写周报】收集数据']]);
    shown[0].onclick!();
    expect(shown[0].closed).toBe(true);
    expect(store.getState()).toMatchObject({ view: { type: 'list', id: f.inbox }, selectedId: f.child, showCompleted: false });
  });

  it('without permission nothing is shown but the tasks are stamped', async () => {
    const shown = installWebNotifications('denied');
    await withDue(1);
    const store = await readyStore();
    expect(store.getState().notifyPermission).toBe('denied');
    await store.getState().scanReminders(true);
    expect(shown).toEqual([]);
    expect(store.getState().todos.find((t) => t.title === '到期1')?.notified_at).not.toBeNull();
  });

  it('the permission request gives the browser answer as it is', async () => {
    installWebNotifications('default');
    await seedFixture();
    const store = await readyStore();
    await store.getState().requestNotifyPermission();
    expect(store.getState().notifyPermission).toBe('granted');
  });
});
