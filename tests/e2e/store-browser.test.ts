import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { idbImageKey, idbName, idbStoreName, upgradeBlockedMessage, upgradeBlockedMs } from '../../pages/data/kvStore';
import { twoListBackupText } from '../../pages/data/testRows';
import { startHarness, type Harness } from './harness';
import { cardByTitle, cardTitles, listSql, openMainPage, storedRows, todoSql, waitForSave } from './listFixture';
import { readStoredImage } from './storedImage';

// The store in a plain browser: the real page, sql.js in IndexedDB (one database for
// every tab of the origin), the browser's own downloads and notifications.
// "?debug-store" hands the page's store to the test, "?debug-db" its database.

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

const backup = twoListBackupText([
  {
    id: 1,
    list_id: 10,
    parent_id: null,
    title: '修水管',
    sort_order: 2,
    created_at: '2025-01-01 08:00:00',
    updated_at: '2025-01-01 08:00:00',
  },
  {
    id: 2,
    list_id: 11,
    parent_id: null,
    title: '旧报表',
    sort_order: 1,
    created_at: '2025-01-01 08:00:00',
    updated_at: '2025-01-01 08:00:00',
    deleted_at: '2025-01-20 08:00:00',
  },
  {
    id: 3,
    list_id: 10,
    parent_id: 1,
    title: '买零件',
    sort_order: 1,
    created_at: '2025-01-01 08:00:00',
    updated_at: '2025-01-01 08:00:00',
  },
]);

describe('store in a plain browser', () => {
  it('keeps tasks added just before a reload, well inside the gathered save delay', async () => {
    const page = await harness.newPage();
    await openReady(page);
    const added: string[] = [];
    for (let i = 0; i < 5; i++) {
      const title = `刷新前${i}`;
      await page.evaluate((t) => window.__brisklistStore!.getState().addTodo(t), title);
      added.push(title);
      await openReady(page);
      const titles = await page.evaluate(() => window.__brisklistStore!.getState().todos.map((t) => t.title));
      expect(titles.sort()).toEqual([...added].sort());
    }
  });

  it('exports a download named by the local time, with the envelope keys in order', async () => {
    const page = await harness.newPage({ acceptDownloads: true });
    await page.clock.setFixedTime(new Date('2025-12-31T23:59:30+08:00'));
    await openReady(page);
    await page.evaluate(() => window.__brisklistStore!.getState().addTodo('跨年'));
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => window.__brisklistStore!.getState().exportBackup()),
    ]);
    expect(download.suggestedFilename()).toBe('brisklist-backup-2025-12-31-2359.json');
    const envelope = JSON.parse(await readFile((await download.path())!, 'utf8'));
    expect(Object.keys(envelope)).toEqual(['app', 'version', 'exported_at', 'data']);
    expect(envelope.exported_at).toBe('2025-12-31 23:59:30');
    expect(envelope.data.todos.map((t: { title: string }) => t.title)).toEqual(['跨年']);
    await expect.poll(() => page.getByText('备份已导出：brisklist-backup-2025-12-31-2359.json').count()).toBe(1);
  });

  it('restores from a chosen file, keeps the bin badge right and survives a reload', async () => {
    const page = await harness.newPage();
    await openReady(page);
    const state = await page.evaluate(async (text) => {
      const store = window.__brisklistStore!;
      await store.getState().importBackup(new File([text], 'b.json', { type: 'application/json' }));
      const s = store.getState();
      return { toast: s.toast?.message, lists: s.lists.map((l) => l.name), bin: s.recycleCount };
    }, backup);
    expect(state).toEqual({ toast: '已从备份恢复：2 个列表、2 条待办', lists: ['家', '公司'], bin: 1 });
    await expect.poll(() => page.getByText('已从备份恢复：2 个列表、2 条待办').count()).toBe(1);

    await waitForSave(page);
    await openReady(page);
    const titles = await page.evaluate(() => window.__brisklistStore!.getState().todos.map((t) => t.title));
    expect(titles.sort()).toEqual(['买零件', '修水管']);
  });

  it('an invalid file is reported and changes nothing', async () => {
    const page = await harness.newPage();
    await openReady(page);
    const result = await page.evaluate(async () => {
      const store = window.__brisklistStore!;
      await store.getState().addTodo('留着');
      await store.getState().importBackup(new File(['{"app":'], 'bad.json'));
      const s = store.getState();
      return { toast: s.toast?.message, titles: s.todos.map((t) => t.title) };
    });
    expect(result).toEqual({ toast: '导入失败：文件不是有效的 JSON', titles: ['留着'] });
    await expect.poll(() => page.getByText('导入失败：文件不是有效的 JSON').count()).toBe(1);
  });

  it('a due task raises a browser notification whose click opens it', async () => {
    const context = await harness.newContext();
    await context.grantPermissions(['notifications']);
    const page = await context.newPage();
    await page.clock.setFixedTime(new Date('2025-03-07T10:00:00+08:00'));
    await openReady(page);
    const result = await page.evaluate(async () => {
      const shown: { title: string; body: string; closed: boolean; onclick: (() => void) | null }[] = [];
      const Native = window.Notification;
      // Records what the page shows; the real constructor still runs.
      window.Notification = class extends Native {
        constructor(title: string, options?: NotificationOptions) {
          super(title, options);
          const entry = { title, body: options?.body ?? '', closed: false, onclick: null as (() => void) | null };
          shown.push(entry);
          queueMicrotask(() => (entry.onclick = this.onclick as () => void));
          const close = this.close.bind(this);
          this.close = () => {
            entry.closed = true;
            close();
          };
        }
      } as typeof Notification;
      const store = window.__brisklistStore!;
      await store.getState().addList('工作');
      const work = store.getState().lists[1].id;
      await store.getState().addTodo('交周报', { listId: work, due_at: '2025-03-07 09:00:00' });
      await store.getState().scanReminders(false);
      await new Promise((r) => setTimeout(r, 0));
      const permission = store.getState().notifyPermission;
      shown[0]?.onclick?.();
      const s = store.getState();
      return {
        permission,
        shown: shown.map((n) => [n.title, n.body, n.closed]),
        view: s.view,
        selected: s.todos.find((t) => t.id === s.selectedId)?.title,
        toast: s.toast?.message,
        work,
      };
    });
    expect(result.permission).toBe('granted');
    expect(result.shown).toEqual([['素笺提醒', '交周报', true]]);
    expect(result.view).toEqual({ type: 'list', id: result.work });
    expect(result.selected).toBe('交周报');
    expect(result.toast).toBe('提醒：1 条待办已到时间');
  });

  it('the theme switches the root class at once and is kept for the next load', async () => {
    const page = await harness.newPage();
    await openReady(page);
    const dark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
    expect(await dark()).toBe(false);
    await page.evaluate(() => window.__brisklistStore!.getState().toggleTheme());
    expect(await dark()).toBe(true);
    await openReady(page);
    expect(await dark()).toBe(true);
    expect(await page.evaluate(() => window.__brisklistStore!.getState().theme)).toBe('dark');
  });
});

const addTodo = (page: Page, title: string) => page.evaluate((t) => window.__brisklistStore!.getState().addTodo(t), title);

const shownTitles = (page: Page) =>
  page.evaluate(() =>
    window
      .__brisklistStore!.getState()
      .todos.map((t) => t.title)
      .sort(),
  );

describe('the database the tabs share', () => {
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

describe('a restore in one tab', () => {
  // Tab A shows its own task 2; the backup B restores gives id 2 to another task.
  const rows = [listSql(1, '我的待办', 1), todoSql({ id: 1, title: 'A 的任务一' }), todoSql({ id: 2, title: 'A 的任务二' })];
  const restored = twoListBackupText([
    { id: 1, list_id: 10, parent_id: null, title: '备份里的任务一', sort_order: 2 },
    { id: 2, list_id: 10, parent_id: null, title: '备份里的另一项任务', sort_order: 1 },
  ]);
  const completedTitles = (page: Page) =>
    storedRows<{ title: string }>(page, 'SELECT title FROM todos WHERE completed = 1').then((r) => r.map((t) => t.title));

  /** Tab A on the seeded data, and tab B, which restores the backup through its store. */
  async function twoTabs(setUpA?: (a: Page) => Promise<unknown>) {
    const { page: a, context } = await openMainPage(harness, { statements: rows, query: '?debug-store&debug-db' });
    await setUpA?.(a);
    const b = await context.newPage();
    await openReady(b);
    await b.evaluate(async (text) => {
      await window.__brisklistStore!.getState().importBackup(new File([text], 'b.json'));
    }, restored);
    return { a, b };
  }

  it('makes the other tab show the restored data, and a completion there completes the task it shows', async () => {
    const { a, b } = await twoTabs();
    await expect.poll(() => cardTitles(a)).toEqual(['备份里的任务一', '备份里的另一项任务']);
    await expect.poll(() => a.getByText('另一个标签页从备份恢复了数据，本页已重新载入').count()).toBe(1);
    await cardByTitle(a, '备份里的另一项任务').locator('[title="标记为已完成"]').click();
    await expect.poll(() => completedTitles(b)).toEqual(['备份里的另一项任务']);
  });

  it('a completion in a tab that has not redrawn yet changes no task of the restored data', async () => {
    // Without the channel between the tabs, A learns of the restore only at its next write.
    const { a } = await twoTabs(async (page) => {
      await page.addInitScript(() => delete (window as { BroadcastChannel?: unknown }).BroadcastChannel);
      await page.reload();
      await page.waitForSelector('[data-quick-add] input');
    });
    expect(await cardTitles(a)).toEqual(['A 的任务一', 'A 的任务二']);
    await cardByTitle(a, 'A 的任务二').locator('[title="标记为已完成"]').click();
    await expect
      .poll(() => a.getByText('另一个标签页从备份恢复了数据，本页已重新载入；刚才的修改未执行，请重试').count())
      .toBe(1);
    expect(await cardTitles(a)).toEqual(['备份里的任务一', '备份里的另一项任务']);
    expect(await completedTitles(a)).toEqual([]);
    // What it shows now is what a click acts on.
    await cardByTitle(a, '备份里的另一项任务').locator('[title="标记为已完成"]').click();
    await expect.poll(() => completedTitles(a)).toEqual(['备份里的另一项任务']);
  });
});

describe('leaving a tab a moment after Enter', () => {
  const quickAdd = (page: Page) => page.locator('[data-quick-add] input');

  it('a reload 0–200 ms after Enter keeps the task, or asks first', async () => {
    const page = await (await harness.newContext(undefined, { leaveQuestion: true })).newPage();
    await openReady(page);
    let asked = 0;
    page.on('dialog', (dialog) => {
      if (dialog.type() !== 'beforeunload') return;
      asked += 1;
      void dialog.accept();
    });
    const outcomes: string[] = [];
    for (let run = 0; run < 10; run++) {
      const title = `刷新前${run}`;
      await quickAdd(page).fill(title);
      const askedBefore = asked;
      // The moment of the reload is what is tested: the page's own timer sets it from the key.
      await page.evaluate((ms) => {
        const atEnter = (event: KeyboardEvent) => {
          if (event.key !== 'Enter') return;
          document.removeEventListener('keydown', atEnter, true);
          setTimeout(() => location.reload(), ms);
        };
        document.addEventListener('keydown', atEnter, true);
      }, run * 20);
      const reloaded = page.waitForEvent('load');
      await page.keyboard.press('Enter');
      await reloaded;
      await page.waitForFunction(() => window.__brisklistStore?.getState().ready === true);
      const kept = (await shownTitles(page)).includes(title);
      outcomes.push(`${kept ? 'kept' : 'lost'}${asked > askedBefore ? ', asked' : ''}`);
    }
    expect(
      outcomes.filter((o) => o === 'lost'),
      outcomes.join(' | '),
    ).toEqual([]);
  });

  it('while the write waits for another tab, a reload asks first, and staying stores the task', async () => {
    const context = await harness.newContext(undefined, { leaveQuestion: true });
    const [page, other] = [await context.newPage(), await context.newPage()];
    await openReady(page);
    await openReady(other);
    // The other tab holds the lock every write of the origin takes (a save of a large image, say).
    await other.evaluate(() => {
      const w = window as { letGo?: () => void };
      void navigator.locks.request('brisklist.db', () => new Promise<void>((resolve) => (w.letGo = resolve)));
    });
    await other.waitForFunction(() => typeof (window as { letGo?: unknown }).letGo === 'function');
    const asked: string[] = [];
    page.on('dialog', (dialog) => {
      asked.push(dialog.type());
      void dialog.dismiss();
    });
    await quickAdd(page).fill('等锁时刷新');
    await page.keyboard.press('Enter');
    await page.evaluate(() => location.reload());
    expect(asked).toEqual(['beforeunload']);
    await other.evaluate(() => (window as { letGo?: () => void }).letGo?.());
    await expect.poll(() => shownTitles(page)).toEqual(['等锁时刷新']);
    await openReady(page);
    expect(await shownTitles(page)).toEqual(['等锁时刷新']);
  });
});

// A tab of an older build opens the database at version 1 for each access (and closes
// it after), puts its whole copy as the image when it saves, and answers no request
// to let go. These play it from a page of the origin.
const olderBuild = { name: idbName, store: idbStoreName, key: idbImageKey };

/** An older build's save of its copy: the name of the error it meets, or "stored". */
const olderBuildSave = (page: Page, image: number[]) =>
  page.evaluate(
    async ({ name, store, key, image }) => {
      try {
        const idb = await new Promise<IDBDatabase>((resolve, reject) => {
          const req = indexedDB.open(name, 1);
          req.onupgradeneeded = () => req.result.createObjectStore(store);
          req.onsuccess = () => resolve(req.result);
          req.onerror = () => reject(req.error);
        });
        await new Promise<void>((resolve, reject) => {
          const tx = idb.transaction(store, 'readwrite');
          tx.objectStore(store).put(Uint8Array.from(image), key);
          tx.oncomplete = () => resolve();
          tx.onabort = () => reject(tx.error);
        }).finally(() => idb.close());
        return 'stored';
      } catch (error) {
        return (error as DOMException).name;
      }
    },
    { ...olderBuild, image },
  );

/**
 * A page of the origin that is no page of ours, holding the database open at version
 * 1 as an older build does while it stores something; `letGo` closes it.
 */
async function olderTabHolding(context: BrowserContext) {
  const url = `${harness.baseUrl}older-tab`;
  await context.route(url, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>older</title>' }));
  const page = await context.newPage();
  await page.goto(url);
  await page.evaluate(
    ({ name, store }) =>
      new Promise<void>((resolve, reject) => {
        const req = indexedDB.open(name, 1);
        req.onupgradeneeded = () => req.result.createObjectStore(store);
        req.onsuccess = () => {
          const w = window as { held?: IDBDatabase; askedToLetGo?: boolean };
          w.held = req.result;
          // Noted only: it stays open, as an older build's connection does.
          req.result.onversionchange = () => (w.askedToLetGo = true);
          resolve();
        };
        req.onerror = () => reject(req.error);
      }),
    olderBuild,
  );
  return {
    askedToLetGo: () => page.evaluate(() => (window as { askedToLetGo?: boolean }).askedToLetGo === true),
    letGo: () => page.evaluate(() => (window as { held?: IDBDatabase }).held?.close()),
  };
}

describe('a tab of an older build left open', () => {
  it('can no longer put its copy over the data once this build has opened them', async () => {
    const page = await harness.newPage();
    await openReady(page);
    await waitForSave(page);
    const olderCopy = await readStoredImage(page);
    await addTodo(page, '新版本加的');
    await waitForSave(page);
    expect(await olderBuildSave(page, olderCopy!)).toBe('VersionError');
    await openReady(page);
    expect(await shownTitles(page)).toEqual(['新版本加的']);
  });

  it('holds up the first start only while it keeps the database open', async () => {
    const context = await harness.newContext();
    const older = await olderTabHolding(context);
    const page = await context.newPage();
    const started = openReady(page);
    await expect.poll(older.askedToLetGo).toBe(true);
    await older.letGo();
    await started;
    expect(await page.getByText('本地数据库初始化失败').count()).toBe(0);
  });

  it('that never lets go is named on the start screen, and 重试 starts once it has', async () => {
    const context = await harness.newContext();
    await context.clock.install();
    const older = await olderTabHolding(context);
    const page = await context.newPage();
    // The start waits `upgradeBlockedMs` once the opening is blocked: jump ahead until it has.
    const shownReason = async () => {
      await context.clock.fastForward(upgradeBlockedMs);
      return page
        .locator('[data-init-error] > div')
        .nth(1)
        .textContent({ timeout: 1 })
        .catch(() => null);
    };
    await page.goto(`${harness.baseUrl}?debug-store`);
    await expect.poll(older.askedToLetGo).toBe(true);
    await expect.poll(shownReason).toBe(upgradeBlockedMessage);
    // Tried again (as 重试 does) while it still holds on, the start says so again
    // rather than wait without a word behind the opening it gave up.
    let settled = false;
    const again = page
      .evaluate(async () => {
        const store = window.__brisklistStore!;
        await store.getState().init();
        return store.getState().initError;
      })
      .finally(() => (settled = true));
    await expect
      .poll(async () => {
        await context.clock.fastForward(upgradeBlockedMs);
        return settled;
      })
      .toBe(true);
    expect(await again).toBe(upgradeBlockedMessage);
    await older.letGo();
    await page.getByRole('button', { name: '重试' }).click();
    await page.waitForFunction(() => window.__brisklistStore?.getState().ready === true);
    expect(await page.getByText('本地数据库初始化失败').count()).toBe(0);
  });
});
