import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { listSql, openMainPage, todoSql } from './listFixture';

// The recycle-bin dialog on the real page. One test opens it from the sidebar;
// the others through the store, as the sidebar's button does.

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const deleted = (id: number, at: string) => `UPDATE todos SET deleted_at = '${at}' WHERE id = ${id}`;

const rows = [
  listSql(1, '工作', 1),
  listSql(2, '生活', 0),
  todoSql({ id: 1, title: '季度总结' }),
  todoSql({ id: 2, title: '收集数据', parent: 1 }),
  todoSql({ id: 3, title: '画图表', parent: 1 }),
  todoSql({ id: 4, title: '买花', list: 2 }),
  todoSql({ id: 5, title: '旧任务', list: 2 }),
  todoSql({ id: 6, title: '健身' }),
  todoSql({ id: 7, title: '办卡', parent: 6 }),
  // 季度总结 went with both subtasks this morning, the others earlier (within the 30 days the start keeps).
  deleted(1, '2026-03-10 09:05:00'),
  deleted(2, '2026-03-10 09:05:00'),
  deleted(3, '2026-03-10 09:05:00'),
  deleted(4, '2026-03-05 14:30:00'),
  deleted(5, '2026-02-20 08:00:00'),
  // A subtask deleted alone, its parent live.
  deleted(7, '2026-03-09 20:00:00'),
];

async function openBin(page: Page): Promise<void> {
  await page.evaluate(() => window.__brisklistStore!.getState().openRecycle());
  await page.waitForSelector('[data-recycle-bin]');
}

const binRows = (page: Page) =>
  page.locator('[data-bin-row]').evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.split('\n')));
const liveTitles = (page: Page) =>
  page.evaluate(() =>
    window
      .__brisklistStore!.getState()
      .todos.map((t) => t.title)
      .sort(),
  );

const open = () => openMainPage(h, { statements: rows, clock: '2026-03-10T10:00:00', query: '?debug-store' });

describe('recycle bin', () => {
  it('lists every deleted row newest first, subtasks marked, with list and deletion time', async () => {
    const { page } = await open();
    // Opened from the sidebar's entry.
    await page.locator('[data-recycle-entry]').click();
    await page.waitForSelector('[data-recycle-bin]');
    expect(await binRows(page)).toEqual([
      ['└ 画图表', '工作 · 删除于 今天 09:05'],
      ['└ 收集数据', '工作 · 删除于 今天 09:05'],
      ['季度总结', '工作 · 删除于 今天 09:05'],
      ['└ 办卡', '工作 · 删除于 昨天 20:00'],
      ['买花', '生活 · 删除于 3月5日 14:30'],
      ['旧任务', '生活 · 删除于 2月20日 08:00'],
    ]);
    const header = page.locator('[data-recycle-bin] > div').first();
    expect(await header.textContent()).toBe('回收站30 天后自动清除清空回收站');
  });

  it('restores a subtask together with its deleted parent, and one with a live parent alone', async () => {
    const { page } = await open();
    await openBin(page);
    await page.locator('[data-bin-row="2"] button[title="恢复到原列表"]').click();
    await expect.poll(() => page.getByText('父任务在回收站，已一并恢复到原列表').count()).toBe(1);
    await expect.poll(() => page.locator('[data-bin-row]').count()).toBe(3);
    expect(await liveTitles(page)).toEqual(['季度总结', '收集数据', '画图表', '健身'].sort());

    await page.locator('[data-bin-row="7"] button[title="恢复到原列表"]').click();
    await expect.poll(() => page.getByText('已恢复到原列表', { exact: true }).count()).toBe(1);
    await expect.poll(() => page.locator('[data-bin-row]').count()).toBe(2);
    expect(await page.evaluate(() => window.__brisklistStore!.getState().recycleCount)).toBe(2);
    // The toast stands under the dialog's layer while the dialog stays open.
    const box = (await page.getByText('已恢复到原列表', { exact: true }).boundingBox())!;
    const onTop = await page.evaluate(
      ({ x, y }) => document.elementFromPoint(x, y) === document.querySelector('[data-recycle-bin]')!.parentElement,
      { x: box.x + box.width / 2, y: box.y + box.height / 2 },
    );
    expect(onTop).toBe(true);
  });

  it('purges a top-level row with its subtasks, a subtask row alone, then empties the bin', async () => {
    const { page } = await open();
    await openBin(page);
    await page.locator('[data-bin-row="3"] button[title="彻底删除（不可恢复）"]').click();
    await expect.poll(() => page.getByText('已彻底删除').count()).toBe(1);
    await expect.poll(() => page.locator('[data-bin-row]').count()).toBe(5);
    await page.locator('[data-bin-row="1"] button[title="彻底删除（不可恢复）"]').click();
    await expect.poll(() => page.locator('[data-bin-row]').count()).toBe(3);
    expect(await binRows(page).then((r) => r.map((x) => x[0]))).toEqual(['└ 办卡', '买花', '旧任务']);

    await page.getByText('清空回收站').click();
    await expect.poll(() => page.getByText('回收站是空的').count()).toBe(1);
    await expect.poll(() => page.getByText('回收站已清空').count()).toBe(1);
    expect(await page.getByText('清空回收站').count()).toBe(0);
    expect(await page.evaluate(() => window.__brisklistStore!.getState().recycleCount)).toBe(0);
    expect(await liveTitles(page)).toEqual(['健身']);
  });

  it('closes on Escape without stopping it, on the close button and on the layer', async () => {
    const { page } = await open();
    await page.evaluate(() => window.__brisklistStore!.getState().setSearch('花'));
    await openBin(page);
    await page.keyboard.press('Escape');
    expect(await page.locator('[data-recycle-bin]').count()).toBe(0);
    // The page root saw the same key press and cleared the search.
    expect(await page.evaluate(() => window.__brisklistStore!.getState().search)).toBe('');

    await openBin(page);
    await page.locator('[data-recycle-bin] button[title="关闭（Esc）"]').click();
    expect(await page.locator('[data-recycle-bin]').count()).toBe(0);
    await openBin(page);
    await page.mouse.click(5, 400);
    expect(await page.locator('[data-recycle-bin]').count()).toBe(0);
    expect(await page.evaluate(() => window.__brisklistStore!.getState().deletedItems.length)).toBe(0);
  });

  it('reports a failed restore, purge or emptying as a toast', async () => {
    const { page } = await open();
    await openBin(page);
    await page.evaluate(() => {
      const fail = (what: string) => () => Promise.reject(new Error(`${what}：数据库已锁定`));
      window.__brisklistStore!.setState({
        restoreFromBin: fail('恢复失败'),
        purgeFromBin: fail('删除失败'),
        emptyBin: fail('清空失败'),
      });
    });
    for (const [button, message] of [
      ['[data-bin-row="4"] button[title="恢复到原列表"]', '恢复失败：数据库已锁定'],
      ['[data-bin-row="4"] button[title="彻底删除（不可恢复）"]', '删除失败：数据库已锁定'],
      ['text=清空回收站', '清空失败：数据库已锁定'],
    ]) {
      await page.locator(button).click();
      await expect.poll(() => page.getByText(message).count()).toBe(1);
    }
    expect(await page.locator('[data-bin-row]').count()).toBe(6);
  });

  it('shows an empty bin without the emptying button', async () => {
    const { page } = await openMainPage(h, { statements: [listSql(1, '工作', 1)], query: '?debug-store' });
    await openBin(page);
    expect(await page.locator('[data-recycle-bin]').textContent()).toBe('回收站30 天后自动清除回收站是空的');
  });
});
