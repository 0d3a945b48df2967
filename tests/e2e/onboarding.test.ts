import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { openMainPage } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

/**
 * A first start with an empty database, as a person would make it: the guide stays
 * away from automated browsers, so this page hides that it is one.
 */
async function firstStart(): Promise<Page> {
  const context = await h.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'webdriver', { get: () => false });
  });
  const page = await context.newPage();
  await page.goto(h.baseUrl);
  await page.locator('[data-onboarding-card]').waitFor();
  return page;
}

const pageIndex = async (page: Page) => Number(await page.locator('[data-onboarding-page]').getAttribute('data-onboarding-page'));
const title = (page: Page) => page.locator('[data-onboarding-page] h2').textContent();
const isOpen = async (page: Page) => (await page.locator('[data-onboarding]').count()) > 0;
const doneFlag = (page: Page) => page.evaluate(() => localStorage.getItem('brisklist-onboarding-done'));
const offset = (page: Page) => page.locator('[data-onboarding-page]').evaluate((el) => (el as HTMLElement).style.transform);

/** Presses in the page area's centre and moves by (dx, dy) in small steps; returns the release. */
async function drag(page: Page, dx: number, dy = 0) {
  const box = (await page.locator('[data-onboarding-page]').boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y + dy, { steps: 12 });
  return () => page.mouse.up();
}

describe('first-run guide', () => {
  it('opens on a first start, pages with the buttons and is not shown again once finished', async () => {
    const page = await firstStart();
    expect(await title(page)).toBe('欢迎使用素笺');
    expect(await page.locator('[data-onboarding-card] button', { hasText: '上一步' }).count()).toBe(0);
    // The forward button stays under the pointer from page to page, whatever each page holds.
    const forward = page.locator('[data-onboarding-card] button', { hasText: /^(下一步|开始使用)$/ });
    const places: { x: number; y: number }[] = [];
    for (const next of ['核心功能', '三步上手', '一切就绪']) {
      const box = (await forward.boundingBox())!;
      places.push({ x: box.x + box.width, y: box.y });
      await page.getByRole('button', { name: '下一步' }).click();
      expect(await title(page)).toBe(next);
    }
    const last = (await forward.boundingBox())!;
    places.push({ x: last.x + last.width, y: last.y });
    expect(places).toEqual(places.map(() => places[0]));
    await page.getByRole('button', { name: '上一步' }).click();
    expect(await title(page)).toBe('三步上手');
    await page.getByRole('button', { name: '下一步' }).click();
    await page.getByRole('button', { name: '开始使用' }).click();
    expect(await isOpen(page)).toBe(false);
    expect(await doneFlag(page)).toBe('1');

    await page.reload();
    await page.locator('[data-quick-add] input').waitFor();
    expect(await isOpen(page)).toBe(false);
  });

  it('pages with the arrow keys, stops at both ends and finishes on Escape', async () => {
    const page = await firstStart();
    await page.keyboard.press('ArrowLeft');
    expect(await pageIndex(page)).toBe(0);
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
    expect(await pageIndex(page)).toBe(3);
    expect(await page.getByRole('button', { name: '开始使用' }).count()).toBe(1);
    await page.keyboard.press('ArrowLeft');
    expect(await pageIndex(page)).toBe(2);
    await page.keyboard.press('Escape');
    expect(await isOpen(page)).toBe(false);
    expect(await doneFlag(page)).toBe('1');
  });

  it('keeps keys typed on its buttons to the buttons: Tab and Enter work, the arrows and Escape do not act', async () => {
    const page = await firstStart();
    await page.getByRole('button', { name: '下一步' }).focus();
    await page.keyboard.press('Enter');
    expect(await pageIndex(page)).toBe(1);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Escape');
    expect(await pageIndex(page)).toBe(1);
    expect(await isOpen(page)).toBe(true);
    // Tab moves on to the next button, whose Enter acts too.
    await page.getByRole('button', { name: '上一步' }).focus();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('下一步');
    await page.keyboard.press('Enter');
    expect(await pageIndex(page)).toBe(2);
  });

  it('goes straight to a page from its dot and marks the current one', async () => {
    const page = await firstStart();
    await page.getByRole('button', { name: '第 3 页' }).click();
    expect(await title(page)).toBe('三步上手');
    const current = await page
      .locator('[data-onboarding-card] button[aria-label^="第 "]')
      .evaluateAll((dots) => dots.map((d) => d.getAttribute('aria-current')));
    expect(current).toEqual([null, null, 'step', null]);
  });

  it('finishes on a click on the backdrop, but not on a swipe released over it', async () => {
    const page = await firstStart();
    // From the page area far out over the backdrop: a swipe to the next page.
    const release = await drag(page, -400);
    await release();
    expect(await isOpen(page)).toBe(true);
    expect(await pageIndex(page)).toBe(1);
    // A press on the card (its footer) released over the backdrop is no click on it either.
    const card = (await page.locator('[data-onboarding-card]').boundingBox())!;
    await page.mouse.move(card.x + 30, card.y + card.height - 20);
    await page.mouse.down();
    await page.mouse.move(20, 20, { steps: 5 });
    await page.mouse.up();
    expect(await isOpen(page)).toBe(true);

    await page.mouse.click(20, 20);
    expect(await isOpen(page)).toBe(false);
    expect(await doneFlag(page)).toBe('1');
  });
});

describe('swiping the guide', () => {
  it('springs back from 40 px and turns the page from 60 px', async () => {
    const page = await firstStart();
    await page.keyboard.press('ArrowRight');
    let release = await drag(page, -40);
    expect(await offset(page)).toBe('translateX(-40px)');
    await release();
    expect(await pageIndex(page)).toBe(1);
    await expect.poll(() => offset(page)).toBe('translateX(0px)');

    release = await drag(page, 40);
    await release();
    expect(await pageIndex(page)).toBe(1);

    release = await drag(page, -60);
    await release();
    expect(await pageIndex(page)).toBe(2);
    release = await drag(page, 60);
    await release();
    expect(await pageIndex(page)).toBe(1);
  });

  // Where the weighed offset passes the threshold, the turn it asks for changes no
  // page (there is no page before the first or after the last): which releases
  // count is checked on the decision itself in onboardingSwipe.test.ts. Here: the
  // weight, and that such a release never turns the other way.
  it('follows at a third past the first and the last page, and never turns away from the pull there', async () => {
    const page = await firstStart();
    let release = await drag(page, 150);
    expect(await offset(page)).toBe('translateX(50px)');
    await release();
    await expect.poll(() => offset(page)).toBe('translateX(0px)');

    release = await drag(page, 180);
    expect(await offset(page)).toBe('translateX(60px)');
    await release();
    await expect.poll(() => offset(page)).toBe('translateX(0px)');
    expect(await pageIndex(page)).toBe(0);

    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    release = await drag(page, -90);
    expect(await offset(page)).toBe('translateX(-30px)');
    await release();
    release = await drag(page, -180);
    expect(await offset(page)).toBe('translateX(-60px)');
    await release();
    await expect.poll(() => offset(page)).toBe('translateX(0px)');
    expect(await pageIndex(page)).toBe(3);
  });

  it('turns the page on a release that comes before its last move was drawn', async () => {
    const page = await firstStart();
    // Press, moves and release in one task of the page: nothing is drawn in between.
    await page.locator('[data-onboarding-page]').evaluate((area) => {
      const r = area.getBoundingClientRect();
      const x = r.left + r.width / 2;
      const y = r.top + r.height / 2;
      const pointer = (type: string, dx: number) =>
        area.dispatchEvent(
          new PointerEvent(type, {
            bubbles: true,
            pointerId: 1,
            pointerType: 'mouse',
            isPrimary: true,
            button: 0,
            buttons: type === 'pointerup' ? 0 : 1,
            clientX: x + dx,
            clientY: y,
          }),
        );
      pointer('pointerdown', 0);
      pointer('pointermove', -20);
      pointer('pointermove', -70);
      pointer('pointerup', -70);
    });
    await expect.poll(() => pageIndex(page)).toBe(1);
    expect(await title(page)).toBe('核心功能');
  });

  it('never pages on a mostly vertical move', async () => {
    const page = await firstStart();
    const box = (await page.locator('[data-onboarding-page]').boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 5, y + 20, { steps: 4 });
    await page.mouse.move(x - 120, y + 20, { steps: 8 });
    expect(await offset(page)).toBe('translateX(0px)');
    await page.mouse.up();
    expect(await pageIndex(page)).toBe(0);
  });
});

describe('reopening the guide', () => {
  it('opens from the settings\' "重新查看" at its first page in place of the settings, and finishing leaves neither', async () => {
    const { page } = await openMainPage(h);
    await page.locator('[data-settings-button]').click();
    await page.locator('[data-settings-dialog]').waitFor();
    await page.getByRole('button', { name: '重新查看' }).click();
    await page.locator('[data-onboarding-card]').waitFor();
    expect(await page.locator('[data-settings-dialog]').count()).toBe(0);
    expect(await pageIndex(page)).toBe(0);
    await page.keyboard.press('ArrowRight');

    await page.getByTitle('跳过引导（Esc）').click();
    expect(await isOpen(page)).toBe(false);
    expect(await page.locator('[data-settings-dialog]').count()).toBe(0);
    expect(await doneFlag(page)).toBe('1');

    // A second opening starts at the first page again.
    await page.locator('[data-settings-button]').click();
    await page.getByRole('button', { name: '重新查看' }).click();
    expect(await pageIndex(page)).toBe(0);
  });
});
