import { afterEach, describe, expect, it } from 'vitest';
import * as repo from '../data';
import { memoryKv, type KvStore } from '../data/kvStore';
import { BrowserSqlBackend } from '../data/browserBackend';
import { createTestBackend, loadNodeEngine } from '../data/testBackend';
import { refusedBeforeReloadMessage, reloadedAfterRestoreMessage, reloadWhenReplaced, showSaveProblems } from './saveNotices';
import { installStorage, readyStore, removeStorage } from './testSupport';

let stopShowing: (() => void) | null = null;
let stopReloading: (() => void) | null = null;
afterEach(() => {
  stopShowing?.();
  stopShowing = null;
  stopReloading?.();
  stopReloading = null;
  repo.setDbForTests(null);
  removeStorage();
});

/**
 * A store over a browser database whose storage can be made to refuse writes;
 * `channel`: it hears the other tabs on a BroadcastChannel, as a page does.
 */
async function browserStore({ channel = false } = {}) {
  installStorage();
  const kv = memoryKv();
  const backend = channel ? await channelTab(kv) : await createTestBackend(kv);
  repo.setDbForTests(backend);
  await repo.seedIfEmpty();
  const store = await readyStore();
  stopShowing = showSaveProblems(store.getState);
  return { kv, backend, store };
}

it('a task the storage refuses shows, a toast says it is kept in the page until a retry stores it', async () => {
  const { kv, backend, store } = await browserStore();
  kv.failWith = new DOMException('Quota exceeded', 'QuotaExceededError');
  await store.getState().addTodo('存不下的');
  expect(store.getState().todos.map((t) => t.title)).toEqual(['存不下的']);
  await expect
    .poll(() => store.getState().toast)
    .toEqual({
      message: '保存失败：浏览器存储空间不足。修改暂留在本页并会自动重试，请先不要关闭或刷新页面',
      duration: Infinity,
    });

  kv.failWith = null;
  backend.flush();
  await backend.lastSave;
  await expect.poll(() => store.getState().toast).toEqual({ message: '暂留在本页的修改已保存' });
  const reopened = await createTestBackend(kv);
  expect((await reopened.select<{ title: string }>('SELECT title FROM todos')).map((r) => r.title)).toEqual(['存不下的']);
});

it('a refusal in other words is shown in them', async () => {
  const { kv, store } = await browserStore();
  kv.failWith = new Error('Internal error opening backing store for indexedDB.open.');
  await store.getState().addList('新列表');
  await expect
    .poll(() => store.getState().toast?.message)
    .toBe(
      '保存失败：Internal error opening backing store for indexedDB.open。修改暂留在本页并会自动重试，请先不要关闭或刷新页面',
    );
});

it("after another tab's writes made unsaved ones impossible to keep, says so and shows the data as they are", async () => {
  const { kv: shared } = await browserStore();
  let refusal: unknown = new DOMException('Quota exceeded', 'QuotaExceededError');
  const flaky = {
    read: (after: number) => shared.read(after),
    append: (seq: number, record: Parameters<typeof shared.append>[1]) =>
      refusal ? Promise.reject(refusal) : shared.append(seq, record),
    putImage: (...args: Parameters<typeof shared.putImage>) => (refusal ? Promise.reject(refusal) : shared.putImage(...args)),
  };
  const tab = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv: flaky, hooks: false, lock: null });
  await tab.init();
  repo.setDbForTests(tab);
  const store = await readyStore();
  stopShowing?.();
  stopShowing = showSaveProblems(store.getState);
  await store.getState().addList('本页的');
  // Another tab takes the same id meanwhile.
  const other = await createTestBackend(shared);
  await other.run("INSERT INTO lists (name) VALUES ('另一页的')");
  // The next try (here the gathered save) applies this page's list after it, where it would get another id.
  refusal = null;
  tab.flush();
  await tab.lastSave;
  await expect
    .poll(() => store.getState().toast?.message)
    .toBe('另一个标签页同时修改了数据，本页 1 项未保存的修改无法保留，已显示最新数据');
  await expect.poll(() => store.getState().lists.map((l) => l.name)).toEqual(['我的待办', '另一页的']);
});

/** A tab that says what it wrote on the BroadcastChannel and hears the others there. */
async function channelTab(kv: KvStore): Promise<BrowserSqlBackend> {
  const tab = new BrowserSqlBackend({ loadEngine: loadNodeEngine, kv, hooks: false, channel: true });
  await tab.init();
  return tab;
}

describe('a restore made in another tab', () => {
  /** The other tab replaces every row, as its restore does: task 1 is now another task. */
  async function restoreElsewhere(kv: ReturnType<typeof memoryKv>) {
    const other = await channelTab(kv);
    await other.transaction(
      async (tx) => {
        await tx.run('DELETE FROM todos');
        await tx.run("INSERT INTO todos (id, list_id, title) VALUES (1, 1, '备份里的另一项任务')");
      },
      { replacesData: true },
    );
  }

  it.each([
    // Without the channel the page learns of it at its next write, which is refused.
    { name: 'a completion refused before it, which the notice names', act: true, message: refusedBeforeReloadMessage },
    // Told on the channel, it reads the data again without any action of its own.
    { name: 'told on the channel', act: false, message: reloadedAfterRestoreMessage },
  ])('the page reads its data again, closes the detail, and says so ($name)', async ({ act, message }) => {
    const { kv, store } = await browserStore({ channel: !act });
    stopReloading = reloadWhenReplaced(store.getState);
    await store.getState().addTodo('本页的任务一');
    store.getState().select(1);
    await restoreElsewhere(kv);
    if (act) await expect(store.getState().toggleTodo(1)).rejects.toThrow(repo.replacedElsewhereMessage);
    await expect.poll(() => store.getState().toast?.message).toBe(message);
    const s = store.getState();
    expect(s.todos.map((t) => [t.id, t.title, t.completed])).toEqual([[1, '备份里的另一项任务', 0]]);
    expect(s.selectedId).toBeNull();
    // What the page shows now is what a click acts on.
    await store.getState().toggleTodo(1);
    expect((await repo.getTodo(1))?.completed).toBe(1);
  });
});
