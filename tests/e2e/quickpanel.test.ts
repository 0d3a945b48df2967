// The quick panel's content in a plain browser (no docking there): the views,
// quick add, the row menu and what the row shows.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { listSql, openMainPage, todoSql, type OpenOptions } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const openPanel = (options: OpenOptions = {}) =>
  openMainPage(h, {
    clock: '2026-03-10T10:00:00',
    ...options,
    query: '?view=drawer&debug-store',
    readySelector: '[data-drawer-card]',
  });

const quick = (page: Page) => page.locator('[data-drawer-quick]');
const titles = (page: Page) => page.locator('[data-drawer-body] [data-drawer-title]').allTextContents();
const body = (page: Page) => page.locator('[data-drawer-body]');

describe('quick panel content', () => {
  it('today: due rows, the overdue link and the recent ones; the link switches and stores the view', async () => {
    const { page } = await openPanel({
      statements: [
        listSql(1, '我的待办', 1),
        listSql(2, '工作'),
        todoSql({ id: 1, title: '早会', due: '2026-03-10 08:00:00', priority: 3 }),
        todoSql({ id: 2, title: '周报', due: '2026-03-10', flagged: 1 }),
        todoSql({ id: 3, title: '上周的账单', due: '2026-03-02' }),
        todoSql({ id: 4, title: '随手记', list: 2 }),
        todoSql({ id: 5, title: '子任务', parent: 4 }),
        todoSql({ id: 6, title: '已完成', completed: 1 }),
      ],
    });
    await body(page).getByText('最近添加').waitFor();
    expect(await titles(page)).toEqual(['早会', '周报', '随手记']);
    const link = page.locator('[data-drawer-overdue-link]');
    expect(await link.textContent()).toBe(' 逾期 2 条，点击查看');
    // The morning task is past its time: red label, counted as overdue as well.
    const early = page.locator('[data-drawer-row="1"]');
    expect(await early.locator('span.text-red-500').textContent()).toBe('今天 08:00');
    expect(await early.locator('[title="高优先级"]').count()).toBe(1);
    expect(await page.locator('[data-drawer-row="4"] [title="1 条子任务"]').count()).toBe(1);

    await link.click();
    expect(await page.locator('[data-drawer-view]').inputValue()).toBe('smart:overdue');
    expect(await page.evaluate(() => localStorage.getItem('brisklist-drawer-view'))).toBe('smart:overdue');
    expect(await titles(page)).toEqual(['上周的账单', '早会']);

    await page.locator('[data-drawer-view]').selectOption('smart:all');
    expect(await body(page).innerText()).toMatch(/我的待办[\s\S]*早会[\s\S]*工作[\s\S]*随手记/);
    await page.locator('[data-drawer-view]').selectOption('list:2');
    expect(await titles(page)).toEqual(['随手记']);
    // In a list view the quick input writes to that list.
    expect(await page.locator('[data-drawer-target]').inputValue()).toBe('2');
  });

  it('adds a trimmed task to the chosen list and shows it among the recent ones', async () => {
    const { page } = await openPanel({ statements: [listSql(1, '我的待办', 1), listSql(2, '工作')] });
    await body(page).getByText('今天没有到期待办').waitFor();
    expect(await page.locator('[data-drawer-target] option').allTextContents()).toEqual(['默认列表', '我的待办', '工作']);
    await page.locator('[data-drawer-target]').selectOption('2');
    await quick(page).fill('   ');
    await quick(page).press('Enter');
    expect(await quick(page).inputValue()).toBe('   ');
    await quick(page).fill('  写周报 ');
    await quick(page).press('Enter');
    await body(page).getByText('最近添加').waitFor();
    expect(await quick(page).inputValue()).toBe('');
    expect(await titles(page)).toEqual(['写周报']);
    const listId = await page.evaluate(() => window.__brisklistStore?.getState().todos[0].list_id);
    expect(listId).toBe(2);
  });

  it('a failed quick add shows why and gives the text back', async () => {
    const { page } = await openPanel();
    await body(page).getByText('今天没有到期待办').waitFor();
    await page.evaluate(() => window.__brisklistStore?.setState({ addTodo: () => Promise.reject(new Error('磁盘已满')) }));
    await quick(page).fill('买牛奶');
    await quick(page).press('Enter');
    await page.locator('[data-toast-message]', { hasText: '磁盘已满' }).waitFor();
    expect(await quick(page).inputValue()).toBe('买牛奶');
  });

  it('the row menu moves a timed task to tomorrow keeping its time, and deletes with undo', async () => {
    const { page } = await openPanel({
      statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title: '看牙医', due: '2026-03-10 15:30:00' })],
    });
    const row = page.locator('[data-drawer-row="1"]');
    await row.waitFor();
    await row.click({ button: 'right' });
    expect(await page.locator('[data-context-menu] [data-menu-item]').allTextContents()).toEqual([
      '标记完成',
      '添加旗标',
      '设为今天',
      '设为明天',
      '清除日期',
      '打开详情',
      '删除',
    ]);
    await page.locator('[data-menu-item="due-tomorrow"]').click();
    await expect.poll(() => page.evaluate(() => window.__brisklistStore?.getState().todos[0].due_at)).toBe('2026-03-11 15:30:00');
    // Due tomorrow: now among the recent ones, with its label.
    expect(await row.textContent()).toContain('明天 15:30');

    await row.click({ button: 'right' });
    await page.locator('[data-menu-item="delete"]').click();
    await body(page).getByText('今天没有到期待办').waitFor();
    await page.locator('[data-toast]').getByText('撤销').waitFor();
  });
});
