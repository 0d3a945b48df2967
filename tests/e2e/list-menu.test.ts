import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { listSql, openMainPage, tagSql, linkSql, todoSql, cardByTitle } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const card = cardByTitle;

async function openMenu(page: Page, title: string) {
  await card(page, title).locator(`button[data-drag-ok][title="${title}"]`).click({ button: 'right' });
  await page.locator('[role="menu"]').waitFor();
}

/** The shown entries, with a "|" before each that follows a separator. */
async function menuEntries(page: Page): Promise<string[]> {
  return page
    .locator('[role="menu"] > div')
    .evaluateAll((blocks) =>
      blocks.map((b) => (b.querySelector('[role="separator"]') ? '|' : '') + (b.querySelector('button')?.textContent ?? '')),
    );
}

const base = [
  listSql(1, '工作', 1),
  listSql(2, '生活', 0),
  todoSql({ id: 1, title: '写报告', due: '2026-03-08 14:30:00', flagged: 1 }),
  todoSql({ id: 2, title: '已交房租', completed: 1, completedAt: '2026-03-09 10:00:00.000', due: '2026-03-09' }),
  todoSql({ id: 3, title: '无日期', list: 2 }),
  todoSql({ id: 4, title: '子任务甲', parent: 1 }),
];

describe('task context menu', () => {
  it.each([
    [
      'an open task with a due and a flag',
      '写报告',
      [
        '标记完成',
        '取消旗标',
        '|设为今天',
        '设为明天',
        '清除日期',
        '|复制标题',
        '打开详情',
        '复制任务',
        '|移动到「生活」',
        '置顶',
        '|添加子任务',
        '|删除',
      ],
    ],
    [
      'a completed task',
      '已交房租',
      ['取消完成', '添加旗标', '|复制标题', '打开详情', '复制任务', '|移动到「生活」', '置顶', '|删除'],
    ],
    [
      'a task without a due in the second list',
      '无日期',
      [
        '标记完成',
        '添加旗标',
        '|设为今天',
        '设为明天',
        '|复制标题',
        '打开详情',
        '复制任务',
        '|移动到「工作」',
        '置顶',
        '|添加子任务',
        '|删除',
      ],
    ],
  ])('lists the entries for %s', async (_name, title, expected) => {
    const { page } = await openMainPage(h, { statements: base, clock: '2026-03-10T09:00:00' });
    if (title === '已交房租') await page.locator('[data-completed-toggle]').click();
    await openMenu(page, title);
    expect(await menuEntries(page)).toEqual(expected);
    // Entries still in the making are disabled with their tooltip and do nothing.
    const dup = page.locator('[data-menu-item="dup"]');
    expect(await dup.isDisabled()).toBe(true);
    expect(await dup.getAttribute('title')).toBe('功能开发中');
    await dup.click({ force: true });
    expect(await page.locator('[role="menu"]').count()).toBe(1);
  });

  it('opens the parent task menu from a subtask row, and has no move entry with a single list', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '工作', 1), todoSql({ id: 1, title: '父任务' }), todoSql({ id: 2, title: '子任务乙', parent: 1 })],
    });
    await page.locator('[data-sub-card] button[data-drag-ok]').click({ button: 'right' });
    await page.locator('[role="menu"]').waitFor();
    const entries = await menuEntries(page);
    expect(entries).toContain('标记完成');
    expect(entries.some((e) => e.includes('移动到'))).toBe(false);
    await page.locator('[data-menu-item="toggle"]').click();
    expect(await page.locator('[role="menu"]').count()).toBe(0);
    // The parent was completed, not the subtask.
    await page.locator('[data-completed-toggle]').waitFor();
    expect(await page.locator('[data-completed-toggle]').textContent()).toBe(' 已完成 1 项');
  });

  it.each([
    ['设为明天', '2026-03-08 14:30:00', '明天 14:30'],
    ['设为明天', '2026-03-08', '明天'],
    ['设为今天', '2026-03-12 18:05:00', '今天 18:05'],
  ])('%s on a task due %s shows %s', async (entry, due, label) => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '工作', 1), todoSql({ id: 1, title: '改期', due })],
      clock: '2026-03-10T09:00:00',
    });
    await openMenu(page, '改期');
    await page.getByRole('menuitem', { name: entry }).click();
    await expect.poll(() => card(page, '改期').textContent()).toContain(label);
    expect(await card(page, '改期').textContent()).not.toContain('已逾期');
  });

  it('moves a task to another list and clears a due date', async () => {
    const { page } = await openMainPage(h, { statements: base, clock: '2026-03-10T09:00:00' });
    await openMenu(page, '写报告');
    await page.getByRole('menuitem', { name: '清除日期' }).click();
    await expect.poll(() => card(page, '写报告').textContent()).not.toContain('14:30');
    await openMenu(page, '写报告');
    await page.getByRole('menuitem', { name: '移动到「生活」' }).click();
    await expect.poll(() => page.locator('[data-group="生活"] button[data-drag-ok]').allTextContents()).toContain('写报告');
  });

  it('stays inside the window near the lower right corner and closes on an outside press or scroll', async () => {
    const { page } = await openMainPage(h, { statements: base, context: { viewport: { width: 800, height: 600 } } });
    const title = card(page, '写报告').locator('button[data-drag-ok][title="写报告"]');
    // A right click at the very corner of the window.
    await card(page, '写报告').evaluate((el) =>
      el.dispatchEvent(new MouseEvent('contextmenu', { clientX: 795, clientY: 595, bubbles: true, cancelable: true })),
    );
    const box = await page.locator('[role="menu"]').boundingBox();
    expect(box).not.toBeNull();
    expect(Math.round(box!.x + box!.width)).toBe(800 - 8);
    expect(Math.round(box!.y + box!.height)).toBe(600 - 8);
    expect(await page.locator('[role="menu"]').evaluate((el) => getComputedStyle(el).visibility)).toBe('visible');
    await page.mouse.click(100, 300);
    expect(await page.locator('[role="menu"]').count()).toBe(0);
    await title.click({ button: 'right' });
    await page.locator('[role="menu"]').waitFor();
    await page.locator('[data-main-scroll]').dispatchEvent('scroll');
    expect(await page.locator('[role="menu"]').count()).toBe(0);
  });
});

describe('multi-selection', () => {
  const rows = [
    listSql(1, '我的待办', 1),
    tagSql(1, '重要'),
    todoSql({ id: 1, title: '甲' }),
    todoSql({ id: 2, title: '乙' }),
    todoSql({ id: 3, title: '丙' }),
    linkSql(1, 1),
  ];
  const count = (page: Page) => page.locator('[data-selected-count]').textContent();
  const tick = (page: Page, title: string) => card(page, title).locator('[aria-label="多选勾选框"]').click();

  it('selects all, inverts against the current view and keeps the mode through a batch action', async () => {
    const { page } = await openMainPage(h, { statements: rows });
    await page.getByRole('button', { name: '多选' }).click();
    await page.getByRole('button', { name: '全选' }).click();
    expect(await count(page)).toBe('已选 3 项');
    await tick(page, '甲');
    expect(await count(page)).toBe('已选 2 项');
    // A change of view keeps the mode and the ticks.
    await card(page, '甲').locator('[title="查看标签「重要」的任务"]').click();
    await expect.poll(() => page.locator('h1').textContent()).toBe('重要');
    expect(await count(page)).toBe('已选 2 项');
    // Inverting drops ticked ids that this view cannot show.
    await page.getByRole('button', { name: '反选' }).click();
    expect(await count(page)).toBe('已选 1 项');
    await page.getByRole('button', { name: '批量完成' }).click();
    await expect.poll(() => count(page)).toBe('已选 0 项');
    expect(await page.locator('[data-selection-bar]').count()).toBe(1);
    expect(await page.locator('[data-completed-toggle]').textContent()).toBe(' 已完成 1 项');
  });

  it('leaves the mode on Escape, by 取消 and by the button, emptying the selection', async () => {
    const { page } = await openMainPage(h, { statements: rows });
    for (const leave of ['Escape', '取消', '多选']) {
      await page.getByRole('button', { name: '多选' }).click();
      await tick(page, '乙');
      expect(await count(page)).toBe('已选 1 项');
      if (leave === 'Escape') await page.keyboard.press('Escape');
      else await page.getByRole('button', { name: leave, exact: true }).click();
      expect(await page.locator('[data-selection-bar]').count()).toBe(0);
      expect(await page.locator('[aria-label="多选勾选框"]').count()).toBe(0);
    }
    await page.getByRole('button', { name: '多选' }).click();
    expect(await count(page)).toBe('已选 0 项');
  });

  it('forgets ticked tasks that were deleted meanwhile', async () => {
    const { page } = await openMainPage(h, { statements: rows });
    await page.getByRole('button', { name: '多选' }).click();
    await tick(page, '甲');
    await tick(page, '乙');
    await card(page, '乙').hover();
    await card(page, '乙').locator('[title="删除"]').click();
    await expect.poll(() => count(page)).toBe('已选 1 项');
    await page.getByRole('button', { name: '批量删除' }).click();
    await expect.poll(() => page.locator('button[data-drag-ok]').allTextContents()).toEqual(['丙']);
  });
});
