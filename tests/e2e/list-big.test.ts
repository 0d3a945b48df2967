// The task list with 10,000 open tasks: only the rows near the visible part are in
// the page, and dragging, searching and selecting still act on the whole list.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardByTitle, cardTitles, openMainPage } from './listFixture';
import { bigListStatements, bigListTitleAt } from './bigList';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const count = 10_000;

async function openBigList(): Promise<Page> {
  const { page } = await openMainPage(h, { statements: bigListStatements(count), query: '?debug-db' });
  await page.locator('[data-todo-card]').first().waitFor();
  return page;
}

function dbSelect<T>(page: Page, sql: string): Promise<T[]> {
  return page.evaluate(async (sql) => {
    const hook = window.__brisklistDebug;
    if (!hook) throw new Error('debug hook missing');
    const db = await hook.getDb();
    return db.select(sql);
  }, sql) as Promise<T[]>;
}

const scroller = (page: Page) => page.locator('[data-main-scroll]');

/** Scrolls by hand-sized jumps until the task with `id` is in the page, then to its card. */
async function scrollToTask(page: Page, id: number): Promise<void> {
  for (let i = 0; i < 100; i++) {
    const step = await scroller(page).evaluate(
      (el, { id, total }) => {
        const ids = [...el.querySelectorAll('[data-todo-card]')].map((c) => Number(c.getAttribute('data-todo-id')));
        if (ids.includes(id)) return 0;
        // The ids fall down the list: a higher id than all shown lies above them.
        const perRow = el.scrollHeight / total;
        const delta = id > Math.max(...ids) ? -(id - Math.max(...ids)) : Math.min(...ids) - id;
        el.scrollTop += delta * perRow;
        return delta;
      },
      { id, total: count },
    );
    if (step === 0) break;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
  }
  await page.locator(`[data-todo-card][data-todo-id="${id}"]`).evaluate((el) => el.scrollIntoView({ block: 'center' }));
}

describe('a list of 10,000 open tasks', () => {
  it('keeps only a window of the cards in the page and shows the right count', async () => {
    const page = await openBigList();
    expect(await page.locator('[data-task-count]').textContent()).toBe('10000 项未完成');
    const shown = await page.locator('[data-todo-card]').count();
    expect(shown).toBeGreaterThan(5);
    expect(shown).toBeLessThan(100);
    expect((await cardTitles(page))[0]).toBe(bigListTitleAt(count, 1));
  });

  it('drags the 5,000th task to the top while the list is scrolled by hand, and stores the move', async () => {
    const page = await openBigList();
    const title = bigListTitleAt(count, 5000);
    const id = Number(title.split(' ')[1]);
    await scrollToTask(page, id);
    const handle = page.locator(`[data-todo-card] button[data-drag-ok][title="${title}"]`);
    const box = await handle.boundingBox();
    if (!box) throw new Error('the task is not shown');
    const x = box.x + box.width / 2;
    await page.mouse.move(x, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(x, box.y + box.height / 2 - 10, { steps: 3 });
    expect(await page.locator(`[data-todo-card][data-todo-id="${id}"]`).getAttribute('class')).toContain('z-30');

    // Wheel up to the top with the row held; it stays in the page under the pointer.
    for (let i = 0; i < 200 && (await scroller(page).evaluate((el) => el.scrollTop)) > 0; i++) {
      await page.mouse.wheel(0, -20_000);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
    }
    expect(await scroller(page).evaluate((el) => el.scrollTop)).toBe(0);
    const held = await page.locator(`[data-todo-card][data-todo-id="${id}"]`).boundingBox();
    expect(held && Math.abs(held.y + held.height / 2 - (box.y + box.height / 2 - 10))).toBeLessThan(box.height);

    // Over the upper half of the first card's slot, then release.
    const first = page.locator('[data-todo-card]').first();
    const firstBox = await first.boundingBox();
    if (!firstBox) throw new Error('no first card');
    await page.mouse.move(x, firstBox.y + 4, { steps: 20 });
    await page.mouse.up();
    await expect.poll(async () => (await cardTitles(page)).slice(0, 2)).toEqual([title, bigListTitleAt(count, 1)]);
    const stored = await dbSelect<{ id: number }>(
      page,
      'SELECT id FROM todos WHERE deleted_at IS NULL ORDER BY sort_order DESC, id DESC LIMIT 2',
    );
    expect(stored.map((r) => r.id)).toEqual([id, count]);
  });

  it('finds one task by search and completes it', async () => {
    const page = await openBigList();
    const box = page.getByPlaceholder('搜索（Ctrl+F 或 /）');
    await box.fill('任务 4321');
    await expect.poll(() => page.locator('[data-task-count]').textContent()).toBe('搜索到 1 项');
    expect(await cardTitles(page)).toEqual(['任务 4321']);
    await cardByTitle(page, '任务 4321').locator('[title="标记为已完成"]').click();
    await expect
      .poll(() => dbSelect<{ completed: number }>(page, 'SELECT completed FROM todos WHERE id = 4321'))
      .toEqual([{ completed: 1 }]);
    await box.fill('');
    await expect.poll(() => page.locator('[data-task-count]').textContent()).toBe('9999 项未完成');
  });

  it('selects all 10,000 tasks and completes them in one go', async () => {
    const page = await openBigList();
    await page.getByTitle('批量选择待办，可批量完成或删除').click();
    await page.getByText('全选', { exact: true }).click();
    await expect.poll(() => page.getByText('已选 10000 项').count()).toBe(1);
    await page.getByTitle('将选中项全部标记为已完成（重复任务会照常生成下一期）').click();
    await expect.poll(() => page.locator('[data-task-count]').textContent()).toBe('0 项未完成');
    const [row] = await dbSelect<{ done: number; open: number }>(
      page,
      'SELECT SUM(completed = 1) AS done, SUM(completed = 0) AS open FROM todos WHERE deleted_at IS NULL',
    );
    expect(row).toEqual({ done: count, open: 0 });
    expect(await page.locator('[data-completed-toggle]').textContent()).toBe(` 已完成 ${count} 项`);
  });
});
