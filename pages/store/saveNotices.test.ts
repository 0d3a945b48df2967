import { afterEach, expect, it } from 'vitest';
import * as repo from '../data';
import { memoryKv } from '../data/kvStore';
import { BrowserSqlBackend } from '../data/browserBackend';
import { createTestBackend, loadNodeEngine } from '../data/testBackend';
import { showSaveProblems } from './saveNotices';
import { installStorage, readyStore, removeStorage } from './testSupport';

let stopShowing: (() => void) | null = null;
afterEach(() => {
  stopShowing?.();
  stopShowing = null;
  repo.setDbForTests(null);
  removeStorage();
});

/** A store over a browser database whose storage can be made to refuse writes. */
async function browserStore() {
  installStorage();
  const kv = memoryKv();
  const backend = await createTestBackend(kv);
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
    putImage: (image: Uint8Array, base: number, seq: number) =>
      refusal ? Promise.reject(refusal) : shared.putImage(image, base, seq),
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
