// Clicks that land somewhere the user did not aim: a double click on a completion
// circle, a click on a card that slid under a resting pointer, a right click during a
// drag, and a toast whose buttons were pushed out of reach.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardTitles, framesDrawn, liftedRow, listSql, openMainPage, storedRows, todoSql, cardByTitle } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const card = cardByTitle;
const subRow = (page: Page, title: string) =>
  page.locator('[data-sub-card]', { has: page.locator(`button[data-drag-ok][title="${title}"]`) });
const completedCount = async (page: Page) => {
  const text =
    (await page
      .getByText(/已完成 \d+ 项/)
      .first()
      .textContent()) ?? '';
  return Number(/已完成 (\d+) 项/.exec(text)?.[1] ?? '0');
};

async function centre(selector: ReturnType<Page['locator']>) {
  const box = await selector.boundingBox();
  if (!box) throw new Error('element not shown');
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const circleOf = (row: ReturnType<Page['locator']>) => row.locator('button[title="标记为已完成"]').first();

/** Ids of the completed tasks once every write the page has started is stored. */
const completedIds = async (page: Page) =>
  (await storedRows<{ id: number }>(page, 'SELECT id FROM todos WHERE completed = 1 ORDER BY id')).map((r) => r.id);

describe('completion circle', () => {
  const rows = (repeat: string | null) => [
    listSql(1, '我的待办', 1),
    todoSql({ id: 1, title: '买牛奶', due: '2026-03-10' }),
    todoSql({ id: 2, title: '写周报' }),
    todoSql({ id: 3, title: '交电费' }),
    ...(repeat ? [`UPDATE todos SET repeat_rule = '${repeat}' WHERE id = 1`] : []),
  ];

  it.each([
    ['a plain task', null, ['写周报', '交电费']],
    // The second click must not complete the next occurrence the first one created.
    ['a daily task', 'daily', ['买牛奶', '写周报', '交电费']],
  ])('a double click on the circle of %s completes it once', async (_name, repeat, openAfter) => {
    const { page } = await openMainPage(h, {
      statements: rows(repeat),
      clock: '2026-03-10T09:00:00',
      query: '?debug-db',
    });
    expect(await cardTitles(page)).toEqual(['买牛奶', '写周报', '交电费']);
    await circleOf(card(page, '买牛奶')).dblclick();
    // Both clicks have been handled; whatever they wrote is stored before this reads.
    expect(await completedIds(page)).toEqual([1]);
    await expect.poll(() => cardTitles(page)).toEqual(openAfter);
    expect(await completedCount(page)).toBe(1);
  });

  it('ignores a click on a circle that just slid under the resting pointer, then takes one after a move', async () => {
    // The page's clock stands still unless the test runs it: every click below comes
    // within the pause after the slide, however long a busy machine takes to send it.
    const { page } = await openMainPage(h, {
      statements: rows(null),
      clock: '2026-03-10T09:00:00',
      pausedClock: true,
      query: '?debug-db',
    });
    // Past the first paint: a button counts as sliding only once the user could see it.
    await page.clock.runFor(100);
    const at = await centre(circleOf(card(page, '买牛奶')));
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(() => cardTitles(page)).toEqual(['写周报', '交电费']);
    // 写周报 now sits where 买牛奶 was; a click without moving is the same aim as before.
    await page.mouse.down();
    await page.mouse.up();
    expect(await completedIds(page)).toEqual([1]);
    expect(await cardTitles(page)).toEqual(['写周报', '交电费']);
    // Moving onto it again is a new aim, at once: the clock has not moved since the slide.
    await page.mouse.move(at.x + 3, at.y);
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(() => cardTitles(page)).toEqual(['交电费']);
    expect(await completedIds(page)).toEqual([1, 2]);
  });

  it('a double click on a subtask circle completes the subtask and leaves it completed', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title: '父' }), todoSql({ id: 2, title: '子', parent: 1 })],
      query: '?debug-db',
    });
    await circleOf(subRow(page, '子')).dblclick();
    expect(await completedIds(page)).toEqual([2]);
    await expect.poll(() => subRow(page, '子').locator('button[title="标记为未完成"]').count()).toBe(1);
  });

  it('still completes on the keyboard', async () => {
    const { page } = await openMainPage(h, { statements: rows(null) });
    await circleOf(card(page, '买牛奶')).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => cardTitles(page)).toEqual(['写周报', '交电费']);
  });
});

describe('no menu during a drag', () => {
  it.each([
    ['a subtask row', '子一'],
    ['a top-level card', '兄'],
  ])('a right click while %s is dragged opens nothing, also after the drop', async (_name, dragged) => {
    const { page } = await openMainPage(h, {
      statements: [
        listSql(1, '我的待办', 1),
        todoSql({ id: 1, title: '父' }),
        todoSql({ id: 2, title: '兄' }),
        ...['子一', '子二'].map((title, i) => todoSql({ id: 10 + i, title, parent: 1 })),
      ],
    });
    const start = await centre(page.locator(`button[data-drag-ok][title="${dragged}"]`));
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, start.y + 24, { steps: 6 });
    expect(await page.locator(liftedRow).count()).toBe(1);
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'right' });
    await framesDrawn(page);
    expect(await page.locator('[role="menu"]').count()).toBe(0);
    await page.mouse.up();
    // The drop has settled once no row is drawn lifted any more.
    await expect.poll(() => page.locator(liftedRow).count()).toBe(0);
    await framesDrawn(page);
    expect(await page.locator('[role="menu"]').count()).toBe(0);
    // Outside a drag the menu still opens.
    await card(page, '父').locator('button[data-drag-ok][title="父"]').click({ button: 'right' });
    await page.locator('[role="menu"]').waitFor();
  });
});

describe('toast width', () => {
  it.each([
    ['a short message', '交电费'],
    ['an 805-character title', '长'.repeat(805)],
  ])('keeps %s on one row inside a 460 px window with undo and close in reach', async (_name, title) => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, '我的待办', 1), todoSql({ id: 1, title })],
      context: { viewport: { width: 460, height: 600 } },
    });
    await card(page, title).hover();
    await card(page, title).locator('[title="删除"]').click();
    const toast = page.locator('[data-toast]');
    await toast.waitFor();
    const box = (await toast.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(460);
    expect(box.y).toBeGreaterThan(0);
    // One row: the message, undo, seconds and close share one line of text.
    expect(box.height).toBeLessThan(60);
    const undo = toast.getByRole('button', { name: '撤销' });
    const undoBox = (await undo.boundingBox())!;
    const closeBox = (await toast.locator('button[title="关闭"]').boundingBox())!;
    for (const b of [undoBox, closeBox]) {
      expect(b.x).toBeGreaterThanOrEqual(box.x);
      expect(b.x + b.width).toBeLessThanOrEqual(box.x + box.width);
    }
    expect(undoBox.height).toBeLessThan(30);
    await undo.click();
    await expect.poll(() => cardTitles(page)).toEqual([title]);
  });
});
