import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { storedRows } from './listFixture';

// The database of a plain browser, kept in IndexedDB and shared by every tab of the
// origin. "?debug-store" hands the page's store to the test, "?debug-db" its database.

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

async function openReady(page: Page): Promise<void> {
  await page.goto(`${harness.baseUrl}?debug-store&debug-db`);
  await page.waitForFunction(() => window.__brisklistStore?.getState().ready === true);
}

const addTodo = (page: Page, title: string) => page.evaluate((t) => window.__brisklistStore!.getState().addTodo(t), title);

const shownTitles = (page: Page) =>
  page.evaluate(() =>
    window
      .__brisklistStore!.getState()
      .todos.map((t) => t.title)
      .sort(),
  );

describe('browser storage', () => {
  it('two tabs adding in turn keep all four tasks after both close', async () => {
    const context = await harness.newContext();
    const [a, b] = [await context.newPage(), await context.newPage()];
    await openReady(a);
    await openReady(b);
    const added = ['A 的一', 'B 的一', 'A 的二', 'B 的二'];
    for (const [i, title] of added.entries()) await addTodo(i % 2 === 0 ? a : b, title);
    const all = [...added].sort();
    // Each tab's database holds the other's tasks as well, with ids of their own.
    for (const tab of [a, b]) {
      await expect
        .poll(async () => (await storedRows<{ id: number; title: string }>(tab, 'SELECT id, title FROM todos')).length)
        .toBe(4);
      const rows = await storedRows<{ id: number; title: string }>(tab, 'SELECT id, title FROM todos');
      expect(rows.map((r) => r.title).sort()).toEqual(all);
      expect(new Set(rows.map((r) => r.id)).size).toBe(4);
    }
    await a.close();
    await b.close();
    const c = await context.newPage();
    await openReady(c);
    expect(await shownTitles(c)).toEqual(all);
  });

  it('writes the storage refuses are reported, kept in the page, and stored once it takes them again', async () => {
    const context = await harness.newContext();
    // Chromium here does not hold IndexedDB to an overridden quota (Storage.overrideQuotaForOrigin
    // changes the figure only), so the storage is made full where the pages meet it: every put
    // fails with the browser's error for a full quota while the page's switch is on.
    await context.addInitScript(() => {
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (this: IDBObjectStore, ...args: Parameters<IDBObjectStore['put']>) {
        if ((window as { storageFull?: boolean }).storageFull) {
          throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        }
        return put.apply(this, args);
      };
    });
    const setFull = (full: boolean) => page.evaluate((on) => ((window as { storageFull?: boolean }).storageFull = on), full);
    const page = await context.newPage();
    await openReady(page);
    await setFull(true);
    const added = ['存一', '存二', '存三', '存四', '存五'];
    for (const title of added) await addTodo(page, title);
    expect(await shownTitles(page)).toEqual([...added].sort());
    await expect
      .poll(() => page.getByText('保存失败：浏览器存储空间不足。修改暂留在本页并会自动重试，请先不要关闭或刷新页面').count())
      .toBe(1);

    await setFull(false);
    await expect.poll(() => page.getByText('暂留在本页的修改已保存').count()).toBe(1);
    await openReady(page);
    expect(await shownTitles(page)).toEqual([...added].sort());
  });
});
