import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { detailPanelAtRest, linkSql, listSql, openMainPage, tagSql, todoSql, type TodoSeed } from './listFixture';

// The statistics view over a seeded database on Wednesday 2026-03-11, 10:00.
// One test chooses it from the sidebar; the others through the store, as the
// sidebar's entry does.

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const done = (day: string) => ({ completed: 1, completedAt: `${day} 08:00:00.000` });
const completedOn = (id: number): Partial<TodoSeed> => {
  if (id <= 3) return done('2026-03-11');
  if (id <= 5) return done('2026-03-10');
  if (id === 6) return done('2026-03-05'); // six days ago: the first column
  if (id === 7) return done('2026-03-04'); // seven days ago: no column
  return done('2026-02-01');
};
const openFacts: Record<number, Partial<TodoSeed>> = {
  24: { due: '2026-03-10', priority: 3, flagged: 1 },
  25: { due: '2026-03-11', priority: 3 }, // date alone, today: not yet overdue
  26: { due: '2026-03-11 09:00:00', priority: 2 },
  27: { due: '2026-03-11 11:00:00', priority: 1 },
  28: { flagged: 1 },
};

// 40 top-level tasks, 23 of them completed: a rate of 57.5 %, shown as 58 %.
const seeded = [
  listSql(1, '工作', 1),
  listSql(2, '生活'),
  listSql(3, '空列表'),
  tagSql(1, '紧急', '#E24B4A'),
  tagSql(2, '家庭', '#1D9E75'),
  tagSql(3, '阅读', '#378ADD'),
  ...Array.from({ length: 40 }, (_, i) => {
    const id = i + 1;
    const facts = id <= 23 ? completedOn(id) : (openFacts[id] ?? {});
    return todoSql({ id, title: `任务${id}`, list: id <= 30 ? 1 : 2, ...facts });
  }),
  // Neither a subtask nor a task in the bin counts, whatever it is.
  todoSql({ id: 41, title: '子任务', parent: 24, flagged: 1, due: '2026-03-01', ...done('2026-03-11') }),
  todoSql({ id: 42, title: '已删除', flagged: 1, due: '2026-03-01' }),
  `UPDATE todos SET deleted_at = '2026-03-11 09:00:00' WHERE id = 42`,
  linkSql(1, 3), // completed: 阅读 counts nowhere
  linkSql(24, 2),
  linkSql(25, 1),
  linkSql(26, 1),
  linkSql(27, 2),
  linkSql(42, 3),
];

async function openStats(page: Page): Promise<void> {
  await page.evaluate(() => window.__brisklistStore!.getState().setView({ type: 'stats' }));
  await page.waitForSelector('[data-stats-view]');
}

const text = (page: Page, selector: string) => page.locator(selector).innerText();
const cardValues = (page: Page) =>
  page
    .locator('[data-stat-card]')
    .evaluateAll((els) => els.map((e) => [e.getAttribute('data-stat-card'), e.querySelector('[data-stat-value]')?.textContent]));
const columns = (page: Page, selector: string) =>
  page.locator(selector).evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);

describe('statistics view', () => {
  it('shows the figures of live top-level tasks', async () => {
    const { page } = await openMainPage(h, { statements: seeded, clock: '2026-03-11T10:00:00', query: '?debug-store' });
    // Chosen from the sidebar's entry.
    await page.locator('[data-stats-entry]').click();
    await page.waitForSelector('[data-stats-view]');
    expect(await text(page, '[data-stats-view] h1')).toBe('统计');
    expect(await cardValues(page)).toEqual([
      ['全部任务', '40'],
      ['已完成', '23'],
      ['逾期', '2'],
      ['旗标', '2'],
    ]);
    expect(await text(page, '[data-stats-rate]')).toBe('58%');
    expect(await text(page, '[data-stats-active]')).toBe('待完成 17 项 · 今天完成 3 项');

    const trend = await page.locator('[data-trend-day]').evaluateAll((els) =>
      els.map((e) => {
        const bar = e.querySelector<HTMLElement>('[data-trend-bar]')!;
        return [e.textContent, bar.getBoundingClientRect().height, bar.title];
      }),
    );
    expect(trend).toEqual([
      ['1周四', 24, '2026-03-05 完成 1 项'],
      ['周五', 4, '2026-03-06 完成 0 项'],
      ['周六', 4, '2026-03-07 完成 0 项'],
      ['周日', 4, '2026-03-08 完成 0 项'],
      ['周一', 4, '2026-03-09 完成 0 项'],
      ['2周二', 48, '2026-03-10 完成 2 项'],
      ['3周三', 72, '2026-03-11 完成 3 项'],
    ]);
    const today = page.locator('[data-trend-day="2026-03-11"] span').last();
    expect(await today.getAttribute('class')).toContain('text-sky-600');

    expect(
      await page
        .locator('[data-stats-list]')
        .evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.replace(/\n/g, ' '))),
    ).toEqual(['工作 23/30 完成', '生活 0/10 完成', '空列表 0/0 完成']);
    const fill = await page
      .locator('[data-stats-list="工作"] .bg-sky-400')
      .evaluate((el) => Math.round((el.getBoundingClientRect().width / el.parentElement!.getBoundingClientRect().width) * 100));
    expect(fill).toBe(77);

    expect(await page.locator('[data-stats-prio]').allInnerTexts()).toEqual([
      '高优先级\n2 项',
      '中优先级\n1 项',
      '低优先级\n1 项',
      '无优先级\n13 项',
    ]);
    expect(await page.locator('[data-stats-tag]').allInnerTexts()).toEqual(['家庭\n2 项', '紧急\n2 项']);
  });

  it('follows the store: a task deleted to the bin leaves every figure', async () => {
    const { page } = await openMainPage(h, { statements: seeded, clock: '2026-03-11T10:00:00', query: '?debug-store' });
    await openStats(page);
    await page.evaluate(() => window.__brisklistStore!.getState().deleteTodo(24));
    await expect
      .poll(() => cardValues(page))
      .toEqual([
        ['全部任务', '39'],
        ['已完成', '23'],
        ['逾期', '1'],
        ['旗标', '1'],
      ]);
    expect(await text(page, '[data-stats-rate]')).toBe('59%');
    expect(await page.locator('[data-stats-tag]').allInnerTexts()).toEqual(['紧急\n2 项', '家庭\n1 项']);
    // The detail panel opens over the statistics as well.
    await page.evaluate(() => window.__brisklistStore!.getState().select(25));
    await detailPanelAtRest(page);
    expect(await page.locator('[data-detail-panel] textarea').first().inputValue()).toBe('任务25');
  });

  it('shows zeros for an empty database and lays the cards out by the window width', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1)],
      query: '?debug-store',
      context: { viewport: { width: 1000, height: 800 } },
    });
    await openStats(page);
    expect((await cardValues(page)).map(([, v]) => v)).toEqual(['0', '0', '0', '0']);
    expect(await text(page, '[data-stats-rate]')).toBe('0%');
    expect(await page.locator('[data-trend-bar]').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height))).toEqual(
      [4, 4, 4, 4, 4, 4, 4],
    );
    expect(await text(page, '[data-stats-box="tags"]')).toBe('标签 · 未完成关联数 Top 6\n暂无标签关联');
    expect(await columns(page, '[data-stats-view] .grid:has(> [data-stat-card])')).toBe(4);
    expect(await columns(page, '[data-stats-view] .grid:has(> [data-stats-box="priority"])')).toBe(2);
    await page.setViewportSize({ width: 560, height: 800 });
    expect(await columns(page, '[data-stats-view] .grid:has(> [data-stat-card])')).toBe(2);
    expect(await columns(page, '[data-stats-view] .grid:has(> [data-stats-box="priority"])')).toBe(1);
  });
});
