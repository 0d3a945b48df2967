import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardTitles, framesDrawn, liftedRow, listSql, openMainPage, todoSql, waitForSave } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const names = ['一', '二', '三', '四', '五'];
const fiveTasks = [listSql(1, '我的待办', 1), ...names.map((title, i) => todoSql({ id: i + 1, title }))];

async function titleCentre(page: Page, title: string) {
  const box = await page.locator(`[data-todo-card] button[data-drag-ok][title="${title}"]`).boundingBox();
  if (!box) throw new Error(`no card ${title}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function cardBox(page: Page, title: string) {
  const box = await page
    .locator('[data-todo-card]', { has: page.locator(`button[data-drag-ok][title="${title}"]`) })
    .boundingBox();
  if (!box) throw new Error(`no card ${title}`);
  return box;
}

const isSelected = (page: Page, title: string) =>
  page
    .locator('[data-todo-card]', { has: page.locator(`button[data-drag-ok][title="${title}"]`) })
    .evaluate((el) => el.className.includes('bg-sky-100/70') && !el.className.includes('hover:bg-sky-100/70'));

/** Presses the card's title and moves down by dy in small steps. */
async function pressAndMove(page: Page, title: string, dy: number) {
  const at = await titleCentre(page, title);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x, at.y + dy, { steps: Math.max(1, Math.round(Math.abs(dy) / 8)) });
  return at;
}

describe('drag to reorder', () => {
  it('opens the task after a 3 px wobble, but a 4 px move is a drag whose click is swallowed', async () => {
    const { page } = await openMainPage(h, { statements: fiveTasks });
    await pressAndMove(page, '二', 3);
    await page.mouse.up();
    await expect.poll(() => isSelected(page, '二')).toBe(true);
    // The opened task's panel covers the list until it is closed again.
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });

    // Upwards, so the lifted row keeps its slot and only the swallowed click is at stake.
    await pressAndMove(page, '四', -4);
    expect(await page.evaluate(() => document.body.style.userSelect)).toBe('none');
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => document.body.style.userSelect)).toBe('');
    expect(await isSelected(page, '四')).toBe(false);
    expect(await cardTitles(page)).toEqual(names);
  });

  it('moves a card below another, commits once and keeps the order after a reload', async () => {
    const { page } = await openMainPage(h, { statements: fiveTasks, query: '?debug-db' });
    const third = await cardBox(page, '三');
    const start = await pressAndMove(page, '一', 0);
    // With 一 lifted out, 三 moves up a slot and 四 into 三's old one: a pointer over
    // the upper half of that slot puts 一 between 三 and 四.
    await page.mouse.move(start.x, third.y + third.height * 0.25, { steps: 12 });
    const lifted = page.locator('[data-todo-card]', { has: page.locator('button[title="一"]') });
    expect(await lifted.getAttribute('class')).toContain('z-30');
    await page.mouse.up();
    await expect.poll(() => cardTitles(page)).toEqual(['二', '三', '一', '四', '五']);
    await waitForSave(page);
    await page.reload();
    await page.waitForSelector('[data-todo-card]');
    expect(await cardTitles(page)).toEqual(['二', '三', '一', '四', '五']);

    // To the top: 五 goes above the first card.
    const first = await cardBox(page, '二');
    const five = await pressAndMove(page, '五', 0);
    await page.mouse.move(five.x, first.y + 2, { steps: 20 });
    await page.mouse.up();
    await expect.poll(() => cardTitles(page)).toEqual(['五', '二', '三', '一', '四']);
  });

  it('puts everything back on Escape and commits nothing', async () => {
    const { page } = await openMainPage(h, { statements: fiveTasks, query: '?debug-db' });
    const fourth = await cardBox(page, '四');
    const start = await pressAndMove(page, '一', 0);
    await page.mouse.move(start.x, fourth.y + fourth.height * 0.25, { steps: 15 });
    expect(await cardTitles(page)).toEqual(['二', '三', '四', '一', '五']);
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await expect.poll(() => cardTitles(page)).toEqual(names);
    await expect
      .poll(() =>
        page
          .locator('[data-todo-card]')
          .first()
          .evaluate((el) => el.style.transform),
      )
      .toBe('');
    await waitForSave(page);
    await page.reload();
    await page.waitForSelector('[data-todo-card]');
    expect(await cardTitles(page)).toEqual(names);
  });

  it.each([
    ['no-preference', true],
    ['reduce', false],
  ] as const)('with motion preference %s the displaced rows animate: %s', async (reducedMotion, animated) => {
    const { page } = await openMainPage(h, { statements: fiveTasks, context: { reducedMotion } });
    const third = await cardBox(page, '三');
    const start = await pressAndMove(page, '一', 0);
    await page.mouse.move(start.x, third.y + third.height * 0.25, { steps: 12 });
    const tokens = await page.locator('[data-todo-card][data-flip-token]').count();
    expect(tokens > 0).toBe(animated);
    await page.mouse.up();
    await expect.poll(() => cardTitles(page)).toEqual(['二', '三', '一', '四', '五']);
  });

  it('never presses a drag from a control of the card or with the right button', async () => {
    const { page } = await openMainPage(h, { statements: fiveTasks });
    const circle = page.locator('[data-todo-card]').first().locator('[title="标记为已完成"]');
    const box = (await circle.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + 120, { steps: 10 });
    expect(await page.evaluate(() => document.body.style.userSelect)).toBe('');
    await page.mouse.up();
    const at = await titleCentre(page, '二');
    await page.mouse.move(at.x, at.y);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(at.x, at.y + 120, { steps: 10 });
    await page.mouse.up({ button: 'right' });
    await page.keyboard.press('Escape');
    await framesDrawn(page);
    expect(await page.locator(liftedRow).count()).toBe(0);
    expect(await cardTitles(page)).toEqual(names);
  });

  it('scrolls at the lower edge, never past the largest offset measured when the drag began', async () => {
    const many = [
      listSql(1, '我的待办', 1),
      ...Array.from({ length: 24 }, (_, i) => todoSql({ id: i + 1, title: `任务${i + 1}` })),
    ];
    const { page } = await openMainPage(h, { statements: many, context: { viewport: { width: 900, height: 520 } } });
    const scroller = page.locator('[data-main-scroll]');
    const startMax = await scroller.evaluate((el) => el.scrollHeight - el.clientHeight);
    expect(startMax).toBeGreaterThan(200);
    const rect = (await scroller.boundingBox())!;
    const start = await pressAndMove(page, '任务1', 0);
    await page.mouse.move(start.x, rect.y + rect.height - 4, { steps: 20 });
    const scrollTop = () => scroller.evaluate((el) => el.scrollTop);
    await expect.poll(scrollTop).toBeGreaterThanOrEqual(startMax);
    // Held at the edge a while longer (counted in the page's own frames, each a step of
    // the edge scrolling): the lifted row lengthens the content, yet the scrolling stops
    // at the offset measured when the drag began.
    await framesDrawn(page, 36);
    expect(await scrollTop()).toBe(startMax);
    // The lifted row stays under the pointer while the content scrolled.
    const row = await cardBox(page, '任务1');
    expect(Math.abs(row.y + row.height / 2 - (rect.y + rect.height - 4))).toBeLessThan(row.height);
    await page.mouse.up();
    await expect.poll(async () => (await cardTitles(page)).indexOf('任务1')).toBeGreaterThan(10);
  });

  it('starts a touch drag after a 180 ms hold, and leaves a quick swipe to the page', async () => {
    // A paused clock: the 180 ms hold runs only when the test says so, however slow the machine.
    const { page, context } = await openMainPage(h, {
      statements: fiveTasks,
      context: { hasTouch: true },
      clock: '2026-03-10T09:00:00',
      pausedClock: true,
    });
    const cdp = await context.newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', x: number, y: number) =>
      cdp.send('Input.dispatchTouchEvent', {
        type,
        touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }],
      });
    const third = await cardBox(page, '三');
    const centre = await titleCentre(page, '一');
    // Touch points are whole pixels.
    const start = { x: Math.round(centre.x), y: Math.round(centre.y) };

    // Moving 11 px before the hold completes is a swipe: nothing is lifted.
    await touch('touchStart', start.x, start.y);
    await touch('touchMove', start.x, start.y + 11);
    await page.clock.runFor(250);
    await touch('touchMove', start.x, third.y + third.height * 0.25);
    await touch('touchEnd', 0, 0);
    await page.clock.runFor(300);
    expect(await cardTitles(page)).toEqual(names);

    await touch('touchStart', start.x, start.y);
    await page.clock.runFor(250);
    for (let y = start.y; y <= third.y + third.height * 0.25; y += 8) await touch('touchMove', start.x, y);
    await touch('touchMove', start.x, third.y + third.height * 0.25);
    await touch('touchEnd', 0, 0);
    await page.clock.runFor(300);
    await expect.poll(() => cardTitles(page)).toEqual(['二', '三', '一', '四', '五']);
  });

  it('keeps a touch drag in a scrolling list from turning into a pan', async () => {
    const many = [
      listSql(1, '我的待办', 1),
      ...Array.from({ length: 24 }, (_, i) => todoSql({ id: i + 1, title: `任务${i + 1}` })),
    ];
    const { page, context } = await openMainPage(h, {
      statements: many,
      context: { hasTouch: true, viewport: { width: 900, height: 520 } },
    });
    const cdp = await context.newCDPSession(page);
    const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', x: number, y: number) =>
      cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1 }] });
    const centre = await titleCentre(page, '任务1');
    const target = await cardBox(page, '任务3');
    const x = Math.round(centre.x);
    await touch('touchStart', x, Math.round(centre.y));
    // Held until the drag has begun: the row is drawn lifted.
    await page.locator(liftedRow).waitFor();
    for (let y = Math.round(centre.y); y <= target.y + target.height * 0.25; y += 6) await touch('touchMove', x, y);
    await touch('touchEnd', 0, 0);
    await expect.poll(async () => (await cardTitles(page)).slice(0, 4)).toEqual(['任务2', '任务3', '任务1', '任务4']);
    expect(await page.locator('[data-main-scroll]').evaluate((el) => el.scrollTop)).toBe(0);
  });

  it('reorders the subtasks of a card without moving the card', async () => {
    const { page } = await openMainPage(h, {
      statements: [
        listSql(1, '我的待办', 1),
        todoSql({ id: 1, title: '父' }),
        todoSql({ id: 2, title: '兄' }),
        ...['子一', '子二', '子三'].map((title, i) => todoSql({ id: 10 + i, title, parent: 1 })),
      ],
    });
    const subTitles = () => page.locator('[data-sub-card] button[data-drag-ok]').allTextContents();
    expect(await subTitles()).toEqual(['子一', '子二', '子三']);
    const first = (await page.locator('[data-sub-card] button[title="子一"]').boundingBox())!;
    const third = (await page.locator('[data-sub-card]', { has: page.locator('button[title="子三"]') }).boundingBox())!;
    await page.mouse.move(first.x + 10, first.y + first.height / 2);
    await page.mouse.down();
    await page.mouse.move(first.x + 10, third.y + third.height * 0.8, { steps: 12 });
    await page.mouse.up();
    await expect.poll(subTitles).toEqual(['子二', '子三', '子一']);
    expect(await cardTitles(page)).toEqual(['父', '兄']);
  });
});
