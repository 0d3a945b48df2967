import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, type Harness } from './harness';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

describe('page entry', () => {
  it.each([
    ['index.html?view=drawer', true],
    ['index.html', false],
    ['index.html?view=Drawer', false],
    ['index.html?view=other', false],
  ])('%s mounts the quick panel: %s', async (address, drawer) => {
    const page = await h.newPage();
    await page.goto(h.baseUrl + address);
    await page.waitForSelector('#root > *');
    const bg = await page.evaluate(() => document.body.style.background);
    expect(bg === 'transparent').toBe(drawer);
    expect(await page.locator('[data-drawer-panel]').count()).toBe(drawer ? 1 : 0);
  });

  it.each([
    ['dark', false, true],
    ['system', true, true],
    ['system', false, false],
    [null, true, false],
    ['light', true, false],
  ])('theme %s with system dark %s paints dark from the start: %s', async (stored, systemDark, dark) => {
    const ctx = await h.newContext({ colorScheme: systemDark ? 'dark' : 'light' });
    if (stored) {
      await ctx.addInitScript((v) => localStorage.setItem('brisklist-theme', v), stored);
    }
    const page = await ctx.newPage();
    // Read the class before any module script has run.
    await page.route('**/assets/*.js', (route) => route.abort());
    await page.goto(h.baseUrl);
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(dark);
  });
});
