import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardTitles, listSql, openMainPage, tagSql, todoSql, linkSql } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const aside = (page: Page) => page.locator('aside');
const sidebarState = (page: Page) => aside(page).getAttribute('data-sidebar');
const listNames = (page: Page) => aside(page).locator('[data-list-item] button[data-nav]').allTextContents();
const tagNames = (page: Page) => aside(page).locator('[data-tag-item] button[data-nav]').allTextContents();
const toastText = (page: Page) => page.locator('[data-toast-message]').textContent();
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

describe('collapsing with the window width', () => {
  it('collapses below 980 px, keeps still up to 1019 px and re-expands at 1020 px', async () => {
    const { page } = await openMainPage(h, { context: { viewport: { width: 1200, height: 800 } } });
    expect(await sidebarState(page)).toBe('expanded');
    await page.setViewportSize({ width: 900, height: 800 });
    await expect.poll(() => sidebarState(page)).toBe('collapsed');
    expect(await stored(page, 'brisklist-sidebar-collapsed')).toBe('1');
    expect(await page.locator('header button[title="展开侧栏"]').count()).toBe(1);
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.waitForTimeout(100);
    expect(await sidebarState(page)).toBe('collapsed');
    await page.setViewportSize({ width: 1020, height: 800 });
    await expect.poll(() => sidebarState(page)).toBe('expanded');
  });

  it('keeps a hand-made choice: collapsed stays collapsed, expanded in a narrow window stays expanded', async () => {
    const { page } = await openMainPage(h, { context: { viewport: { width: 1200, height: 800 } } });
    await page.locator('header button[title="收起侧栏"]').click();
    await page.setViewportSize({ width: 900, height: 800 });
    await page.setViewportSize({ width: 1300, height: 800 });
    await page.waitForTimeout(100);
    expect(await sidebarState(page)).toBe('collapsed');

    await page.setViewportSize({ width: 900, height: 800 });
    await page.locator('header button[title="展开侧栏"]').click();
    await page.setViewportSize({ width: 950, height: 800 });
    await page.waitForTimeout(100);
    expect(await sidebarState(page)).toBe('expanded');
  });

  it('a page started narrow collapses at once and stays collapsed after a wide restart', async () => {
    const { page, context } = await openMainPage(h, { context: { viewport: { width: 900, height: 800 } } });
    await expect.poll(() => sidebarState(page)).toBe('collapsed');
    expect(await stored(page, 'brisklist-sidebar-collapsed')).toBe('1');
    await page.close();
    const again = await context.newPage();
    await again.setViewportSize({ width: 1300, height: 800 });
    await again.goto(h.baseUrl);
    await again.waitForSelector('aside');
    await again.waitForTimeout(100);
    expect(await sidebarState(again)).toBe('collapsed');
  });
});

describe('overlay below 640 px', () => {
  it('opens over the content and closes on Escape, the backdrop and navigation, not on settings or theme', async () => {
    const { page } = await openMainPage(h, { context: { viewport: { width: 600, height: 700 } } });
    await expect.poll(() => sidebarState(page)).toBe('collapsed');
    const open = async () => {
      await page.locator('header button[title="展开侧栏"]').click();
      await expect.poll(() => sidebarState(page)).toBe('overlay');
      expect(await page.locator('[data-sidebar-backdrop]').count()).toBe(1);
    };

    await open();
    await page.keyboard.press('Escape');
    await expect.poll(() => sidebarState(page)).toBe('collapsed');

    await open();
    await page.locator('[data-sidebar-backdrop]').click({ position: { x: 500, y: 300 } });
    await expect.poll(() => sidebarState(page)).toBe('collapsed');

    await open();
    await page.locator('[data-theme-button]').click();
    await page.locator('[data-new-list]').click();
    await page.keyboard.press('Escape');
    expect(await sidebarState(page)).toBe('overlay');
    // The settings open over the overlay, which is still there once they close.
    await page.locator('[data-settings-button]').click();
    await page.locator('[data-settings-dialog]').waitFor();
    expect(await sidebarState(page)).toBe('overlay');
    await page.locator('[data-settings-dialog] button[title="关闭 (Esc)"]').click();
    await page.locator('[data-settings-dialog]').waitFor({ state: 'detached' });
    expect(await sidebarState(page)).toBe('overlay');
    await page.locator('[data-smart-view="today"]').click();
    await expect.poll(() => sidebarState(page)).toBe('collapsed');
    expect(await page.locator('[data-smart-view="today"]').getAttribute('class')).toContain('bg-sky-100');
  });
});

describe("the recycle bin's one-time hint", () => {
  /** The bubble's box, its stacking and how much of it the page really shows. */
  const bubbleState = (page: Page) =>
    page.locator('[data-hint="recycle"]').evaluate(async (el) => {
      // Measured in place, after its entrance animation.
      await Promise.all(el.getAnimations().map((a) => a.finished));
      const visible = await new Promise<number>((resolve) => {
        const seen = new IntersectionObserver(([entry]) => {
          seen.disconnect();
          resolve(entry.intersectionRatio);
        });
        seen.observe(el);
      });
      const r = el.getBoundingClientRect();
      const entry = document.querySelector('[data-recycle-entry]')!.getBoundingClientRect();
      return {
        visible,
        zIndex: getComputedStyle(el).zIndex,
        height: r.height,
        width: el.scrollWidth,
        gap: r.top - entry.bottom,
        leftToEntry: r.left - entry.left,
      };
    });
  /** What a press at the bubble's centre would reach if the bubble took presses. */
  const topmostAtBubble = (page: Page) =>
    page.locator('[data-hint="recycle"]').evaluate((el) => {
      const bubble = el as HTMLElement;
      bubble.style.pointerEvents = 'auto';
      const r = bubble.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      bubble.style.pointerEvents = '';
      if (hit && bubble.contains(hit)) return 'bubble';
      if (hit?.closest('[data-settings-dialog]')) return 'settings';
      if (hit?.closest('[data-slide-backdrop]')) return 'detail backdrop';
      return hit?.tagName ?? 'none';
    });

  it('shows whole on one line above the page, expanded and collapsed, and under the backdrops', async () => {
    for (const collapsed of ['0', '1']) {
      const { page } = await openMainPage(h, {
        statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title: '甲' })],
        context: { viewport: { width: 1280, height: 800 } },
        storage: { 'brisklist-sidebar-collapsed': collapsed, 'brisklist-hint-batch': '1', 'brisklist-hint-settings': '1' },
      });
      const bubble = page.locator('[data-hint="recycle"]');
      await bubble.waitFor();
      expect(await bubble.textContent()).toBe('已删除的任务在这里保留 30 天，可随时恢复');
      const state = await bubbleState(page);
      // One 16 px line inside 6 px of padding and a 1 px border, 6 px under the entry, at its left edge.
      expect(state, collapsed).toMatchObject({ visible: 1, zIndex: '40', height: 30, gap: 6, leftToEntry: 0 });
      expect(state.width, collapsed).toBeGreaterThan(200);

      await page.locator('[data-settings-button]').click();
      await page.locator('[data-settings-dialog]').waitFor();
      expect(await topmostAtBubble(page), collapsed).toBe('settings');
      await page.keyboard.press('Escape');
      await page.locator('[data-settings-dialog]').waitFor({ state: 'detached' });

      await page.locator('[data-card-title][title="甲"]').click();
      await page.locator('[data-slide-over="shown"]').waitFor();
      expect(await topmostAtBubble(page), collapsed).toBe('detail backdrop');
    }
  });
});

describe('search', () => {
  it('sets the search 200 ms after the last key, and Escape outside the box clears it', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title: 'abc 甲' }), todoSql({ id: 2, title: '乙' })],
      clock: '2026-03-02T09:00:00',
      pausedClock: true,
    });
    const box = page.getByPlaceholder('搜索（Ctrl+F 或 /）');
    await page.keyboard.press('Control+f');
    expect(await box.evaluate((el) => el === document.activeElement)).toBe(true);
    for (const key of ['a', 'b', 'c']) {
      await page.keyboard.type(key);
      await page.clock.runFor(100);
    }
    expect(await cardTitles(page)).toEqual(['abc 甲', '乙']);
    await page.clock.runFor(99);
    expect(await cardTitles(page)).toEqual(['abc 甲', '乙']);
    await page.clock.runFor(2);
    await expect.poll(() => cardTitles(page)).toEqual(['abc 甲']);

    await box.blur();
    await page.keyboard.press('Escape');
    await expect.poll(() => box.inputValue()).toBe('');
    await expect.poll(() => cardTitles(page)).toEqual(['abc 甲', '乙']);
  });

  it('the collapsed search button expands the sidebar and focuses the box', async () => {
    const { page } = await openMainPage(h, { storage: { 'brisklist-sidebar-collapsed': '1' } });
    await page.locator('aside button[title="搜索（点击展开侧栏并聚焦）"]').click();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('搜索（Ctrl+F 或 /）');
    expect(await sidebarState(page)).toBe('expanded');
  });
});

describe('lists', () => {
  it('adds one list per Enter, renames once, and cancels with Escape', async () => {
    const { page } = await openMainPage(h);
    await page.locator('[data-new-list]').click();
    await page.getByPlaceholder('列表名称，回车确认').fill('  工作  ');
    await page.keyboard.press('Enter');
    await expect.poll(() => listNames(page)).toEqual(['我的待办', '工作']);
    await page.waitForTimeout(200);
    expect(await listNames(page)).toEqual(['我的待办', '工作']);

    await page.keyboard.press('Control+n');
    await page.getByPlaceholder('列表名称，回车确认').fill('不要');
    await page.keyboard.press('Escape');
    expect(await page.getByPlaceholder('列表名称，回车确认').count()).toBe(0);

    // Losing focus commits too.
    await page.locator('[data-new-list]').click();
    await page.getByPlaceholder('列表名称，回车确认').fill('生活');
    await page.locator('[data-smart-view="all"]').click();
    await expect.poll(() => listNames(page)).toEqual(['我的待办', '工作', '生活']);

    // The row loses its text while the field replaces it: find it by place.
    const row = aside(page).locator('[data-list-item]').nth(1);
    await row.hover();
    await row.locator('button[title="重命名"]').click();
    await row.locator('input').fill('工作台');
    await page.keyboard.press('Enter');
    await expect.poll(() => listNames(page)).toEqual(['我的待办', '工作台', '生活']);

    // An empty name is never saved.
    const renamed = aside(page).locator('[data-list-item]').nth(1);
    await renamed.hover();
    await renamed.locator('button[title="重命名"]').click();
    await renamed.locator('input').fill('   ');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(100);
    expect(await listNames(page)).toEqual(['我的待办', '工作台', '生活']);
  });

  it('Ctrl+N opens the field inside the collapsed column, whose avatars show whole characters', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), listSql(2, '😀 生活')],
      storage: { 'brisklist-sidebar-collapsed': '1' },
    });
    expect(await aside(page).locator('[data-list-item]').allTextContents()).toEqual(['我', '😀']);
    expect(await aside(page).locator('[data-list-item="2"]').getAttribute('title')).toBe('😀 生活（0 条未完成）');
    await page.keyboard.press('Control+n');
    await page.getByPlaceholder('列表名称，回车确认').fill('新');
    await page.keyboard.press('Enter');
    await expect.poll(() => aside(page).locator('[data-list-item]').count()).toBe(3);
  });

  it('the delete dialog moves into the real default list and offers no move for the default list itself', async () => {
    const { page } = await openMainPage(h, {
      statements: [
        listSql(1, '收件箱', 1),
        listSql(2, '工作'),
        todoSql({ id: 1, title: '写周报', list: 2 }),
        todoSql({ id: 2, title: '开会', list: 2 }),
      ],
    });
    const openDialog = async (name: string) => {
      const row = aside(page).locator('[data-list-item]', { hasText: name });
      await row.hover();
      await row.locator('button[title="删除列表"]').click();
      return page.locator('[data-delete-list-dialog]');
    };

    let dialog = await openDialog('收件箱');
    expect(await dialog.getByText('删除列表「收件箱」？').count()).toBe(1);
    expect(await dialog.getByRole('button', { name: '待办迁移到「收件箱」' }).isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: '取消' }).click();

    dialog = await openDialog('工作');
    const move = dialog.getByRole('button', { name: '待办迁移到「收件箱」' });
    expect(await move.isDisabled()).toBe(false);
    await move.click();
    await expect.poll(() => listNames(page)).toEqual(['收件箱']);
    expect(await toastText(page)).toBe('已删除列表「工作」');
    await page.locator('[data-list-item="1"] button[data-nav]').click();
    expect((await cardTitles(page)).sort()).toEqual(['写周报', '开会'].sort());

    // A single list: moving is impossible, and deleting it does nothing.
    dialog = await openDialog('收件箱');
    expect(await dialog.getByRole('button', { name: '待办迁移到「收件箱」' }).isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: '连同待办一起删除（移入回收站）' }).click();
    expect(await page.locator('[data-delete-list-dialog]').count()).toBe(0);
    await page.waitForTimeout(100);
    expect(await listNames(page)).toEqual(['收件箱']);
  });

  it('deleting with its tasks sends them to the recycle bin', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), listSql(2, '工作'), todoSql({ id: 1, title: '写周报', list: 2 })],
    });
    const row = aside(page).locator('[data-list-item="2"]');
    await row.locator('button[data-nav]').click();
    await row.hover();
    await row.locator('button[title="删除列表"]').click();
    await page.getByRole('button', { name: '连同待办一起删除（移入回收站）' }).click();
    await expect.poll(() => listNames(page)).toEqual(['我的待办']);
    expect(await page.locator('[data-smart-view="all"]').getAttribute('class')).toContain('bg-sky-100');
    expect(await page.locator('[data-recycle-entry] [data-count-badge]').textContent()).toBe('1');
  });
});

describe('tags', () => {
  const tagged = [
    listSql(1, '我的待办', 1),
    tagSql(1, '工作', '#378ADD'),
    tagSql(2, '紧急', '#E24B4A'),
    todoSql({ id: 1, title: '两个标签' }),
    todoSql({ id: 2, title: '只有工作' }),
    todoSql({ id: 3, title: '没有标签' }),
    linkSql(1, 1),
    linkSql(1, 2),
    linkSql(2, 1),
  ];

  it('filters by every selected tag and returns to all when the last one is taken off', async () => {
    const { page } = await openMainPage(h, { statements: tagged });
    expect(await aside(page).locator('[data-tag-item="1"] [data-count-badge]').textContent()).toBe('2');
    await aside(page).locator('[data-tag-item="1"] button[data-nav]').click();
    await expect.poll(() => cardTitles(page)).toEqual(['两个标签', '只有工作']);
    expect(await page.locator('[data-tag-note]').textContent()).toBe('已选 1 个标签，同时满足才显示（与关系），点击标签可增减');
    await aside(page).locator('[data-tag-item="2"] button[data-nav]').click();
    await expect.poll(() => cardTitles(page)).toEqual(['两个标签']);
    await aside(page).locator('[data-tag-item="2"] button[data-nav]').click();
    await aside(page).locator('[data-tag-item="1"] button[data-nav]').click();
    await expect.poll(() => cardTitles(page)).toEqual(['两个标签', '只有工作', '没有标签']);
    expect(await page.locator('[data-smart-view="all"]').getAttribute('class')).toContain('bg-sky-100');
  });

  it('adds one tag per Enter; the editor recolours without closing, renames on leaving and deletes', async () => {
    const { page } = await openMainPage(h, { statements: tagged });
    await page.locator('[data-new-tag]').click();
    await page.getByPlaceholder('标签名称，回车确认').fill('家里');
    await page.keyboard.press('Enter');
    await expect.poll(() => tagNames(page)).toEqual(['工作', '紧急', '家里']);
    await page.waitForTimeout(200);
    expect(await tagNames(page)).toEqual(['工作', '紧急', '家里']);

    const row = aside(page).locator('[data-tag-item="1"]');
    await row.hover();
    await row.locator('button[title="重命名 / 换色 / 删除"]').click();
    const editor = aside(page).locator('[data-tag-editor="1"]');
    await editor.locator('[data-tag-color]').nth(3).click();
    expect(await editor.count()).toBe(1);
    const chosen = await editor.locator('[data-tag-color]').nth(3).getAttribute('data-tag-color');
    await expect.poll(() => editor.locator(`[data-tag-color="${chosen}"]`).getAttribute('class')).toContain('ring-2');
    expect(await editor.locator('input').evaluate((el) => el === document.activeElement)).toBe(true);

    await editor.locator('input').fill('工作项目');
    await page.locator('[data-smart-view="all"]').click();
    await expect.poll(() => tagNames(page)).toEqual(['工作项目', '紧急', '家里']);

    const urgent = aside(page).locator('[data-tag-item="2"]');
    await urgent.hover();
    await urgent.locator('button[title="重命名 / 换色 / 删除"]').click();
    await aside(page).locator('[data-tag-editor="2"] button[title="删除标签（待办上的引用会一并移除）"]').click();
    await expect.poll(() => tagNames(page)).toEqual(['工作项目', '家里']);
  });
});
