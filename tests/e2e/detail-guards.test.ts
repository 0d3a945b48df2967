import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createHash } from 'node:crypto';
import { diskFiles, tinyPng } from './diskFiles';
import { chooseGoneFile } from './goneFile';
import { startHarness, type Harness } from './harness';
import { detailPanelAtRest, listSql, openMainPage, todoSql } from './listFixture';

// What the detail panel guards: clicks meant for the sliding panel reaching the
// cards beneath it, and a chosen file: stored as it is unless it cannot be read.

let h: Harness;
const files = diskFiles();
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
  files.remove();
});

const rows = [listSql(1, '工作', 1), todoSql({ id: 1, title: '季度总结' }), todoSql({ id: 2, title: '写周报' })];

const selectedId = (page: Page) => page.evaluate(() => window.__brisklistStore!.getState().selectedId);
const slideState = (page: Page) => page.locator('[data-slide-over]').getAttribute('data-slide-over');

describe('the sliding panel', () => {
  it('takes the clicks over the whole window while sliding in and out, not only once shown', async () => {
    // A still clock: the two frames before the slide-in and the 300 ms of the
    // slide-out last until the test runs them.
    const { page } = await openMainPage(h, {
      statements: rows,
      clock: '2026-03-10T10:00:00',
      pausedClock: true,
      query: '?debug-store',
    });
    const other = page.locator('[data-todo-id] button[data-drag-ok][title="写周报"]').first();
    const box = (await other.boundingBox())!;
    const clickOther = () => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);

    // Sliding in: the click lands on the backdrop, which closes the panel; the card beneath stays unopened.
    await page.evaluate(() => window.__brisklistStore!.getState().select(1));
    await expect.poll(() => slideState(page)).toBe('hidden');
    await clickOther();
    expect(await selectedId(page)).toBeNull();
    expect(await slideState(page)).toBe('hidden');
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator('[data-slide-over]').count()).toBe(0);

    // Sliding out: the same.
    await page.evaluate(() => window.__brisklistStore!.getState().select(1));
    await expect.poll(() => slideState(page)).toBe('hidden');
    await page.clock.runFor(100);
    await expect.poll(() => slideState(page)).toBe('shown');
    await page.keyboard.press('Escape');
    await expect.poll(() => slideState(page)).toBe('hidden');
    await clickOther();
    expect(await selectedId(page)).toBeNull();
    await page.clock.runFor(1000);
    await expect.poll(() => page.locator('[data-slide-over]').count()).toBe(0);

    // Once gone, the same click opens the card: it was aimed at it all along.
    await clickOther();
    await expect.poll(() => selectedId(page)).toBe(2);
  });
});

const text = (bytes: number) => Buffer.from('不是图片的文本。'.repeat(Math.ceil(bytes / 24)).slice(0, bytes));
const sha256 = (text: string) => createHash('sha256').update(text).digest('hex');

describe('choosing a file', () => {
  async function openImages() {
    const { page } = await openMainPage(h, { statements: rows, clock: '2026-03-10T10:00:00', query: '?debug-store' });
    await page.locator('[data-todo-id] button[data-drag-ok][title="季度总结"]').first().click();
    await detailPanelAtRest(page);
    const images = page.locator('[data-detail-card="images"]');
    // The task's images as last read back from the database, each data URL by its
    // digest: the page hands back 64 characters instead of megabytes on every poll.
    const stored = () =>
      page.evaluate(() =>
        Promise.all(
          window.__brisklistStore!.getState().images.map(async (i) => {
            const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(i.data ?? ''));
            const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
            return [i.file_name, hex];
          }),
        ),
      );
    return { page, images, input: images.locator('input[type="file"]'), stored };
  }

  it.each([
    ['a small text', 2_000],
    ['a large text', 2_400_000],
  ])('stores %s named .png, which no picture decoder reads, as its own bytes', async (_name, bytes) => {
    const { page, input, stored } = await openImages();
    const buffer = text(bytes);
    await input.setInputFiles(files.write('notes.png', buffer));
    await expect.poll(stored).toEqual([['notes.png', sha256(`data:image/png;base64,${buffer.toString('base64')}`)]]);
    expect(await page.getByText('图片读取失败，请重试').count()).toBe(0);
  });

  it('refuses a file that cannot be read with "图片读取失败，请重试" and stores nothing', async () => {
    const { page, images, input, stored } = await openImages();
    // Chosen in a picker of its own, then handed to the panel's input.
    await chooseGoneFile(page, 'gone', tinyPng);
    await page.evaluate(() => {
      const picked = (document.getElementById('gone') as HTMLInputElement).files!;
      const panelInput = document.querySelector<HTMLInputElement>('[data-detail-card="images"] input[type="file"]')!;
      panelInput.files = picked;
      panelInput.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await expect.poll(() => page.getByText('图片读取失败，请重试').count()).toBe(1);
    expect(await stored()).toEqual([]);
    // A readable picture afterwards is stored, and it alone.
    await input.setInputFiles(files.write('dot.png', tinyPng));
    await expect.poll(() => images.locator('[data-detail-image]').count()).toBe(1);
    expect((await stored()).map(([name]) => name)).toEqual(['dot.png']);
  });
});
