import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from './harness';
import { cardTitles, listSql, openMainPage, todoSql } from './listFixture';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const dialog = (page: Page) => page.locator('[data-settings-dialog]');
const toastText = (page: Page) => page.locator('[data-toast-message]').textContent();
const openSettings = async (page: Page) => {
  await page.locator('[data-settings-button]').click();
  await dialog(page).waitFor();
};
const twoLists = [
  listSql(1, '我的待办', 1),
  listSql(2, '工作'),
  todoSql({ id: 1, title: '甲' }),
  todoSql({ id: 2, title: '乙', list: 2 }),
  todoSql({ id: 3, title: '乙的子任务', list: 2, parent: 2 }),
];

/** Exports through the dialog and gives the downloaded file's name and text. */
async function exportFile(page: Page): Promise<{ name: string; text: string }> {
  const download = page.waitForEvent('download');
  await dialog(page).locator('[data-backup-export]').click();
  const file = await download;
  return { name: file.suggestedFilename(), text: await readFile(await file.path(), 'utf8') };
}

/** Restores a file through the confirmation and the browser's file chooser. */
async function restoreFile(page: Page, text: string): Promise<void> {
  await dialog(page).locator('[data-backup-restore]').click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '选择备份文件并恢复' }).click();
  await (await chooser).setFiles({ name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
}

describe('settings dialog in a plain browser', () => {
  it('shows only the sections a browser can serve, and closes on Escape, the backdrop and the button', async () => {
    const { page } = await openMainPage(h);
    await openSettings(page);
    expect(
      await dialog(page)
        .locator('[data-settings-section]')
        .evaluateAll((els) => els.map((e) => e.getAttribute('data-settings-section'))),
    ).toEqual(['外观', '通知', '数据备份', 'guide']);
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(0);
    await openSettings(page);
    await dialog(page).click({ position: { x: 5, y: 5 } });
    expect(await dialog(page).count()).toBe(0);
    await openSettings(page);
    await dialog(page).locator('button[title="关闭 (Esc)"]').click();
    expect(await dialog(page).count()).toBe(0);
  });

  it('steps the theme to the chosen one and keeps it', async () => {
    const { page } = await openMainPage(h, { storage: { 'brisklist-theme': 'light' } });
    await openSettings(page);
    await dialog(page).locator('[data-theme-option="system"]').click();
    expect(await page.evaluate(() => localStorage.getItem('brisklist-theme'))).toBe('system');
    expect(await dialog(page).locator('[data-theme-option="system"]').getAttribute('class')).toContain('bg-sky-50');
    await dialog(page).locator('[data-theme-option="dark"]').click();
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    expect(await page.locator('[data-theme-button]').getAttribute('title')).toBe('暗色模式 · 点击切换为跟随系统');
  });
});

describe('file backup', () => {
  it('exports a file named by the minute whose envelope keys come in order', async () => {
    const { page } = await openMainPage(h, { statements: twoLists, clock: '2026-12-31T23:59:10' });
    await openSettings(page);
    const { name, text } = await exportFile(page);
    expect(name).toBe('brisklist-backup-2026-12-31-2359.json');
    const envelope = JSON.parse(text) as Record<string, unknown> & { data: Record<string, unknown[]> };
    expect(Object.keys(envelope)).toEqual(['app', 'version', 'exported_at', 'data']);
    expect(envelope.app).toBe('brisklist');
    expect(envelope.version).toBe(1);
    expect(String(envelope.exported_at)).toMatch(/^2026-12-31 23:59:\d\d$/);
    expect(envelope.data.todos).toHaveLength(3);
    expect(text).not.toContain('\n');
    expect(await toastText(page)).toBe(`备份已导出：${name}`);
  });

  const valid = { app: 'brisklist', version: 1, exported_at: '2026-01-01 00:00:00' };
  const backupFixture = (name: string) =>
    readFileSync(new URL(`../../pages/data/backupFixtures/${name}.json`, import.meta.url), 'utf8');
  const data = { lists: [{ id: 1, name: 'l' }], todos: [], tags: [], todo_tags: [], images: [] };
  it.each<[string, string, string]>([
    ['not JSON', '{不是 JSON', '文件不是有效的 JSON'],
    ['another app', JSON.stringify({ ...valid, app: 'other', data }), '不是有效的素笺备份文件'],
    ['another version', JSON.stringify({ ...valid, version: 2, data }), '不是有效的素笺备份文件'],
    ['no lists', JSON.stringify({ ...valid, data: { ...data, lists: [] } }), '备份文件中没有列表数据'],
    [
      'a missing table',
      JSON.stringify({ ...valid, data: { lists: data.lists, todos: [], tags: [], images: [] } }),
      '备份数据不完整（缺少 todos/tags/关联/图片 部分）',
    ],
    ['a nameless list', JSON.stringify({ ...valid, data: { ...data, lists: [{ id: 1 }] } }), '备份数据异常：列表缺少 id 或名称'],
    [
      'a task without title',
      JSON.stringify({ ...valid, data: { ...data, todos: [{ id: 1, list_id: 1 }] } }),
      '备份数据异常：待办缺少 id、标题或所属列表',
    ],
    [
      'a task of a missing list',
      JSON.stringify({ ...valid, data: { ...data, todos: [{ id: 1, list_id: 9, title: 't' }] } }),
      '备份数据异常：存在指向不存在列表的待办',
    ],
    // Files from fuzzing the restore, kept beside the data layer's tests.
    [
      'a task id whose next ids would pass 2^53',
      backupFixture('id-2-53-minus-1'),
      '备份数据异常：待办第 1 项的「id」是 9007199254740991，超过了 id 的上限 9000000000000000：此后新建的条目将无法得到准确的 id',
    ],
    [
      'a completed flag given as text',
      backupFixture('completed-text'),
      '备份数据异常：待办 1 的「completed」是“true”，应为 0 或 1',
    ],
    [
      "a link to a tag the file lacks (the engine's own text)",
      backupFixture('link-to-missing-tag'),
      'FOREIGN KEY constraint failed',
    ],
  ])('refuses %s and leaves the data as they were', async (_, text, message) => {
    const { page } = await openMainPage(h, { statements: twoLists });
    await openSettings(page);
    await restoreFile(page, text);
    await expect.poll(() => toastText(page)).toBe(`导入失败：${message}`);
    // What the page saved, not only what it shows.
    await page.reload();
    await page.waitForSelector('[data-quick-add] input');
    expect(await cardTitles(page)).toEqual(['甲', '乙']);
  });

  it('restores what it exported, also when the same file is chosen twice', async () => {
    const { page } = await openMainPage(h, { statements: twoLists });
    await openSettings(page);
    const { text } = await exportFile(page);
    await page.keyboard.press('Escape');
    await page.locator('[data-quick-add] input').fill('丙');
    await page.keyboard.press('Enter');
    await expect.poll(() => cardTitles(page)).toEqual(['丙', '甲', '乙']);

    await openSettings(page);
    await restoreFile(page, text);
    await expect.poll(() => toastText(page)).toBe('已从备份恢复：2 个列表、2 条待办');
    await expect.poll(() => cardTitles(page)).toEqual(['甲', '乙']);
    await page.locator('[data-quick-add] input').fill('丁');
    await page.keyboard.press('Enter');
    await expect.poll(() => cardTitles(page)).toEqual(['丁', '甲', '乙']);
    await restoreFile(page, text);
    await expect.poll(() => cardTitles(page)).toEqual(['甲', '乙']);
  });

  it('a click on the confirmation backdrop cancels it and closes the settings too', async () => {
    const { page } = await openMainPage(h);
    await openSettings(page);
    await dialog(page).locator('[data-backup-restore]').click();
    await page.locator('[data-restore-confirm]').click({ position: { x: 5, y: 5 } });
    expect(await page.locator('[data-restore-confirm]').count()).toBe(0);
    expect(await dialog(page).count()).toBe(0);
  });
});
