import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { diskFiles, tinyPng } from './diskFiles';
import { startHarness, type Harness } from './harness';
import { detailPanelAtRest, listSql, openMainPage, todoSql } from './listFixture';

// The keyboard with a dialog or side panel open: it takes the focus, Tab and
// Shift+Tab never leave it (the cards' "标记为已完成" and "删除" behind the
// backdrop stay out of reach), and closing gives the focus back to where it was.

let h: Harness;
const files = diskFiles();
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
  files.remove();
});

const rows = [
  listSql(1, '工作', 1),
  todoSql({ id: 1, title: '季度总结' }),
  todoSql({ id: 2, title: '写周报' }),
  todoSql({ id: 3, title: '收集数据', parent: 2 }),
  todoSql({ id: 4, title: '旧任务' }),
  `UPDATE todos SET deleted_at = '2026-03-09 20:00:00' WHERE id = 4`,
];

const open = () => openMainPage(h, { statements: rows, clock: '2026-03-10T10:00:00', query: '?debug-store' });

/** Whether the focused element lies inside the element `selector` names; where it is, for the message. */
function focusIn(page: Page, selector: string): Promise<string> {
  return page.evaluate((selector) => {
    const el = document.activeElement;
    const inside = !!el && !!document.querySelector(selector)?.contains(el);
    if (inside) return 'inside';
    return `outside: ${el?.tagName} ${el?.getAttribute('title') ?? ''} ${el?.textContent?.slice(0, 20) ?? ''}`;
  }, selector);
}

/** Marks the focused element, so a later check can tell it is the same one. */
const markFocus = (page: Page) => page.evaluate(() => document.activeElement?.setAttribute('data-focus-mark', ''));
const focusIsMarked = (page: Page) => page.evaluate(() => document.activeElement?.hasAttribute('data-focus-mark') ?? false);

/** Presses `key` `times` times; after every press the focus must still be inside `selector`. */
async function pressStaysIn(page: Page, selector: string, key: string, times: number): Promise<void> {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    expect(await focusIn(page, selector), `${key} #${i + 1}`).toBe('inside');
  }
}

describe('dialogs keep the keyboard', () => {
  it.each<{ name: string; opener: string; dialog: string; close: (page: Page) => Promise<void> }>([
    {
      name: 'settings',
      opener: '[data-settings-button]',
      dialog: '[data-settings-dialog] [role="dialog"]',
      close: (page) => page.keyboard.press('Escape'),
    },
    {
      name: 'recycle bin',
      opener: '[data-recycle-entry]',
      dialog: '[data-recycle-bin]',
      close: (page) => page.locator('[data-recycle-bin] button[title="关闭（Esc）"]').click(),
    },
  ])('$name: takes the focus, 30 Tabs and 30 Shift+Tabs stay inside, closing gives it back', async (c) => {
    const { page } = await open();
    await page.locator(c.opener).focus();
    await markFocus(page);
    await page.keyboard.press('Enter');
    await page.locator(c.dialog).waitFor();
    await expect.poll(() => focusIn(page, c.dialog)).toBe('inside');
    await pressStaysIn(page, c.dialog, 'Tab', 30);
    await pressStaysIn(page, c.dialog, 'Shift+Tab', 30);
    await c.close(page);
    await page.locator(c.dialog).waitFor({ state: 'detached' });
    await expect.poll(() => focusIsMarked(page)).toBe(true);
  });

  it('a confirmation over the settings keeps the keyboard to itself and hands it back to the settings', async () => {
    const { page } = await open();
    await page.locator('[data-settings-button]').click();
    const settings = '[data-settings-dialog] > [role="dialog"]';
    const restore = page.locator(`${settings} button[title="从备份文件恢复（覆盖当前数据）"]`);
    await restore.focus();
    await markFocus(page);
    await page.keyboard.press('Enter');
    const confirm = '[data-restore-confirm] [role="dialog"]';
    await page.locator(confirm).waitFor();
    await expect.poll(() => focusIn(page, confirm)).toBe('inside');
    // Two buttons: the third Tab is back on the first.
    const labels: string[] = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      labels.push(await page.evaluate(() => document.activeElement?.textContent ?? ''));
    }
    expect(labels).toEqual(['选择备份文件并恢复', '取消', '选择备份文件并恢复']);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await page.locator(confirm).waitFor({ state: 'detached' });
    await expect.poll(() => focusIsMarked(page)).toBe(true);
    await pressStaysIn(page, settings, 'Tab', 5);
  });

  it('the first-run guide opened from the settings keeps the keyboard; the arrow keys still page', async () => {
    const { page } = await open();
    await page.locator('[data-settings-button]').focus();
    await markFocus(page);
    await page.keyboard.press('Enter');
    await page.locator('[data-settings-dialog] button', { hasText: '重新查看' }).click();
    await page.locator('[data-onboarding-card]').waitFor();
    await expect.poll(() => focusIn(page, '[data-onboarding]')).toBe('inside');
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => page.locator('[data-onboarding-page]').getAttribute('data-onboarding-page')).toBe('1');
    await pressStaysIn(page, '[data-onboarding-card]', 'Tab', 12);
    await pressStaysIn(page, '[data-onboarding-card]', 'Shift+Tab', 12);
    await page.locator('[data-onboarding-card] button[title="跳过引导（Esc）"]').click();
    await page.locator('[data-onboarding]').waitFor({ state: 'detached' });
    await expect.poll(() => focusIsMarked(page)).toBe(true);
  });
});

describe('the overlay sidebar keeps the keyboard', () => {
  it('takes the focus, keeps Tab inside and gives the focus back to the toggle on Escape', async () => {
    const { page } = await openMainPage(h, { statements: rows, context: { viewport: { width: 600, height: 700 } } });
    await expect.poll(() => page.locator('aside').getAttribute('data-sidebar')).toBe('collapsed');
    await page.locator('header button[title="展开侧栏"]').focus();
    await markFocus(page);
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('aside').getAttribute('data-sidebar')).toBe('overlay');
    await expect.poll(() => focusIn(page, 'aside')).toBe('inside');
    await pressStaysIn(page, 'aside', 'Tab', 30);
    await pressStaysIn(page, 'aside', 'Shift+Tab', 30);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('aside').getAttribute('data-sidebar')).toBe('collapsed');
    await expect.poll(() => focusIsMarked(page)).toBe(true);
  });
});

describe('the detail panel and the image preview keep the keyboard', () => {
  const panel = '[data-slide-panel]';
  const focusedTitle = (page: Page) =>
    page.evaluate(() => {
      const el = document.activeElement as HTMLElement | null;
      return el?.getAttribute('title') ?? el?.textContent?.trim() ?? '';
    });

  it('wraps at both ends of the panel and gives the focus back to the card on closing', async () => {
    const { page } = await open();
    const card = page.locator('[data-todo-id] button[data-drag-ok][title="写周报"]').first();
    await card.focus();
    await markFocus(page);
    await page.keyboard.press('Enter');
    await detailPanelAtRest(page);
    await expect.poll(() => focusIn(page, panel)).toBe('inside');

    // From the panel itself, Shift+Tab goes to its last control and Tab from there to its first.
    await page.keyboard.press('Shift+Tab');
    expect(await focusedTitle(page)).toBe('删除（可在通知条撤销）');
    await page.keyboard.press('Tab');
    expect(await focusedTitle(page)).toBe('关闭 (Esc)');
    await pressStaysIn(page, panel, 'Tab', 40);
    await pressStaysIn(page, panel, 'Shift+Tab', 40);

    await page.locator(`${panel} button[title="关闭 (Esc)"]`).click();
    await page.waitForSelector('[data-slide-over]', { state: 'detached' });
    await expect.poll(() => focusIsMarked(page)).toBe(true);
  });

  it('the preview over the panel keeps the keyboard, then the panel has it again', async () => {
    const { page } = await open();
    await page.locator('[data-todo-id] button[data-drag-ok][title="季度总结"]').first().click();
    await detailPanelAtRest(page);
    await page.locator(`${panel} input[type="file"]`).setInputFiles(files.write('dot.png', tinyPng));
    const thumb = page.locator(`${panel} button[title="查看大图"]`);
    await thumb.waitFor();
    await thumb.focus();
    await markFocus(page);
    await page.keyboard.press('Enter');
    const preview = '[role="dialog"][aria-label="图片预览"]';
    await page.locator(preview).waitFor();
    await expect.poll(() => focusIn(page, preview)).toBe('inside');
    await pressStaysIn(page, preview, 'Tab', 3);
    expect(await focusedTitle(page)).toBe('关闭 (Esc)');
    await page.keyboard.press('Escape');
    await page.locator(preview).waitFor({ state: 'detached' });
    await expect.poll(() => focusIsMarked(page)).toBe(true);
    await pressStaysIn(page, panel, 'Tab', 5);
  });
});
