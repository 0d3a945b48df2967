import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardTitles, framesDrawn, listSql, openMainPage, storedRows } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const input = (page: Page) => page.locator('[data-quick-add] input');
const dueTrigger = (page: Page) => page.locator('[data-due-popover] [title="选择日期"]');
const timeTrigger = (page: Page) => page.locator('[data-due-popover] [title="选择时间"]');
const switches = (page: Page) => page.locator('[data-due-popover] [role="switch"]');
const storedPrefs = (page: Page) => page.evaluate(() => localStorage.getItem('brisklist-quick-prefs'));

describe('quick-add bar', () => {
  it('names the default list, trims the title and puts the task there', async () => {
    const { page } = await openMainPage(h, {
      statements: [listSql(1, 'A', 0), listSql(2, 'B', 1)],
      query: '?debug-db',
    });
    await expect.poll(() => input(page).getAttribute('placeholder')).toBe('添加到「B」，回车快速创建');
    await input(page).fill('   买菜  ');
    await page.locator('[title="创建待办"]').click();
    await page.locator('[data-group="B"] button[data-drag-ok]', { hasText: '买菜' }).waitFor();
    expect(await page.locator('[data-group="B"] button[data-drag-ok]').first().textContent()).toBe('买菜');
    expect(await page.locator('[data-group="A"]').count()).toBe(0);
    // A blank title is not submitted.
    await input(page).fill('   ');
    await input(page).press('Enter');
    expect(await page.locator('[title="创建待办"]').count()).toBe(0);
    expect(await storedRows(page, 'SELECT title FROM todos')).toEqual([{ title: '买菜' }]);
    await framesDrawn(page);
    expect(await cardTitles(page)).toEqual(['买菜']);
  });

  it('on first use opens the due popover with today and submits a date-only due', async () => {
    const { page } = await openMainPage(h, { clock: '2026-03-10T09:15:00' });
    await page.locator('[title="日期与时间"]').click();
    expect(await switches(page).nth(0).getAttribute('aria-checked')).toBe('true');
    expect(await switches(page).nth(1).getAttribute('aria-checked')).toBe('false');
    expect(await dueTrigger(page).textContent()).toContain('2026年3月10日');
    await input(page).fill('交电费');
    await input(page).press('Enter');
    const card = page.locator('[data-todo-card]', { hasText: '交电费' });
    await card.waitFor();
    expect(await card.textContent()).toContain('今天');
    expect(await card.textContent()).not.toContain(':');
    // The bar is reset and so are the stored switches.
    expect(await input(page).inputValue()).toBe('');
    expect(JSON.parse((await storedPrefs(page)) ?? '{}')).toEqual({ hasDate: true, hasTime: false });
    expect(await page.locator('[title="日期与时间"]').getAttribute('aria-pressed')).toBe('false');
  });

  it('switching the time on at 23:20 moves today to tomorrow 00:00', async () => {
    const { page } = await openMainPage(h, { clock: '2026-03-10T23:20:00' });
    await page.locator('[title="日期与时间"]').click();
    await switches(page).nth(1).click();
    expect(await dueTrigger(page).textContent()).toContain('2026年3月11日');
    expect(await timeTrigger(page).textContent()).toBe('00:00');
    await input(page).fill('赶早班机');
    await input(page).press('Enter');
    const card = page.locator('[data-todo-card]', { hasText: '赶早班机' });
    await card.waitFor();
    expect(await card.textContent()).toContain('明天 00:00');
  });

  it('keeps an earlier chosen time, and clearing the date switches the time off', async () => {
    const { page } = await openMainPage(h, { clock: '2026-03-10T10:20:00' });
    await page.locator('[title="日期与时间"]').click();
    await switches(page).nth(1).click();
    expect(await timeTrigger(page).textContent()).toBe('11:00');
    // Pick 15:30: hours leave the panel open, a minute closes it.
    await timeTrigger(page).click();
    await page.locator('[data-time-column="时"] button', { hasText: /^15$/ }).click();
    await page.locator('[data-time-column="分"] button', { hasText: /^30$/ }).click();
    expect(await timeTrigger(page).textContent()).toBe('15:30');
    await switches(page).nth(1).click();
    await switches(page).nth(1).click();
    expect(await timeTrigger(page).textContent()).toBe('15:30');
    // The date switch off: nothing due, whatever is shown.
    await switches(page).nth(0).click();
    expect(await switches(page).nth(1).getAttribute('aria-checked')).toBe('false');
    expect(await page.locator('[title="日期与时间"]').getAttribute('aria-pressed')).toBe('false');
    await switches(page).nth(0).click();
    await dueTrigger(page).click();
    await page.getByRole('button', { name: '清除日期' }).click();
    expect(await dueTrigger(page).textContent()).toContain('选择日期');
    expect(await switches(page).nth(0).getAttribute('aria-checked')).toBe('true');
    expect(await switches(page).nth(1).getAttribute('aria-checked')).toBe('false');
    expect(JSON.parse((await storedPrefs(page)) ?? '{}')).toEqual({ hasDate: true, hasTime: false });
  });

  it('picks a day in the calendar by its label and marks today', async () => {
    const { page } = await openMainPage(h, { clock: '2026-03-10T09:00:00' });
    await page.locator('[title="日期与时间"]').click();
    await dueTrigger(page).click();
    // Monday first: the first weekday header is 一.
    expect(await page.locator('[data-due-popover] th').first().textContent()).toBe('一');
    expect(await page.locator('td.dpb-today button').getAttribute('aria-label')).toBe('dp-2026-03-10');
    expect(await page.locator('td.dpb-selected button').getAttribute('aria-label')).toBe('dp-2026-03-10');
    // The week fits inside the 256 px popover: Sunday's button ends inside the calendar's panel.
    const sunday = (await page.locator('button[aria-label="dp-2026-03-15"]').boundingBox())!;
    const panel = (await page
      .locator('[data-due-popover] table')
      .locator('xpath=ancestor::div[contains(@class,"p-2")][1]')
      .boundingBox())!;
    expect(sunday.x + sunday.width).toBeLessThanOrEqual(panel.x + panel.width - 8);
    await page.locator('button[aria-label="dp-2026-03-20"]').click();
    expect(await dueTrigger(page).textContent()).toContain('2026年3月20日');
    await input(page).fill('体检');
    await input(page).press('Enter');
    await page.locator('[data-todo-card]', { hasText: '体检' }).waitFor();
    expect(await page.locator('[data-todo-card]', { hasText: '体检' }).textContent()).toContain('3月20日');
  });

  it('remembers the switches across a reload and reads bad stored values as the default', async () => {
    const { page } = await openMainPage(h, { storage: { 'brisklist-quick-prefs': '{"hasDate":false,"hasTime":true}' } });
    await page.locator('[title="日期与时间"]').click();
    expect(await switches(page).nth(0).getAttribute('aria-checked')).toBe('false');
    expect(await switches(page).nth(1).getAttribute('aria-checked')).toBe('true');
    const other = await openMainPage(h, { storage: { 'brisklist-quick-prefs': '{"hasDate":"yes"}' } });
    await other.page.locator('[title="日期与时间"]').click();
    expect(await switches(other.page).nth(0).getAttribute('aria-checked')).toBe('true');
    expect(await switches(other.page).nth(1).getAttribute('aria-checked')).toBe('false');
  });

  it('gives back the title, flag, due and tags, and shows the error, when the task cannot be stored', async () => {
    const { page } = await openMainPage(h, {
      statements: [
        listSql(1, '我的待办', 1),
        "INSERT INTO tags (id, name, color) VALUES (1, '工作', '#E24B4A')",
        `CREATE TRIGGER refuse BEFORE INSERT ON todos WHEN NEW.title = '写不进去' BEGIN SELECT RAISE(ABORT, '磁盘已满'); END`,
      ],
    });
    await page.locator('[title="旗标"]').click();
    await page.locator('[title="标签"]').click();
    await page.locator('[data-tag-popover] button', { hasText: '工作' }).click();
    await page.locator('h1').click();
    await page.locator('[title="日期与时间"]').click();
    await page.locator('h1').click();
    const due = await page.locator('[title="日期与时间"]').getAttribute('aria-pressed');
    await input(page).fill('写不进去');
    await input(page).press('Enter');
    await page.locator('[data-toast-message]', { hasText: '磁盘已满' }).waitFor();
    await expect.poll(() => input(page).inputValue()).toBe('写不进去');
    expect(await page.locator('[title="旗标"]').getAttribute('aria-pressed')).toBe('true');
    expect(await page.locator('[title="标签"]').getAttribute('aria-pressed')).toBe('true');
    expect(due).toBe('true');
    expect(await page.locator('[title="日期与时间"]').getAttribute('aria-pressed')).toBe('true');
    expect(await page.locator('[data-todo-card]').count()).toBe(0);
  });

  it.each([
    ['isComposing', { isComposing: true }],
    ['keyCode 229', { keyCode: 229 }],
  ])('Enter that ends an input-method composition (%s) does not submit', async (_name, init) => {
    const { page } = await openMainPage(h, { query: '?debug-db' });
    await input(page).fill('拼音');
    await input(page).evaluate(
      (el, extra) => {
        const e = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...extra });
        if ('keyCode' in extra) Object.defineProperty(e, 'keyCode', { get: () => extra.keyCode });
        el.dispatchEvent(e);
      },
      init as { isComposing?: boolean; keyCode?: number },
    );
    expect(await storedRows(page, 'SELECT title FROM todos')).toEqual([]);
    await framesDrawn(page);
    expect(await input(page).inputValue()).toBe('拼音');
    expect(await page.locator('[data-todo-card]').count()).toBe(0);
  });

  it('chooses tags for the new task and clears them', async () => {
    const { page } = await openMainPage(h, {
      statements: [
        listSql(1, '我的待办', 1),
        "INSERT INTO tags (id, name, color) VALUES (1, '工作', '#E24B4A'), (2, '家庭', '#5DCAA5')",
      ],
    });
    await page.locator('[title="标签"]').click();
    await page.locator('[data-tag-popover] button', { hasText: '家庭' }).click();
    expect(await page.locator('[title="标签"]').getAttribute('aria-pressed')).toBe('true');
    await page.locator('[data-tag-popover] button', { hasText: '清除已选标签' }).click();
    expect(await page.locator('[data-tag-popover]').count()).toBe(0);
    expect(await page.locator('[title="标签"]').getAttribute('aria-pressed')).toBe('false');
    await page.locator('[title="标签"]').click();
    await page.locator('[data-tag-popover] button', { hasText: '工作' }).click();
    // A press outside the bar closes the popover.
    await page.locator('h1').click();
    expect(await page.locator('[data-tag-popover]').count()).toBe(0);
    await input(page).fill('写方案');
    await input(page).press('Enter');
    const card = page.locator('[data-todo-card]', { hasText: '写方案' });
    await card.waitFor();
    expect(await card.locator('[title="查看标签「工作」的任务"]').count()).toBe(1);
    expect(await card.locator('[title="查看标签「家庭」的任务"]').count()).toBe(0);
  });
});
