// A large backup in the plain-browser form (the release build in dist/, Debian's chromium):
// pictures added through the detail panel's own file input, as in the desktop benchmark
// (tests/desktop/backupDriving.ts), then the backup exported as a download and restored
// from that file through the file chooser; the restored data is exported again and must be
// the same text from its data on. Figures go to LARGE_BACKUP_OUT.
//
// Smaller than the desktop's 1 GiB: the browser keeps the whole database in the page's
// memory (sql.js) and stores all of it in IndexedDB after every write, so every picture
// added costs a copy of the whole database, and a restore holds the database, the parsed
// backup and the stored copy at once.
import { appendFileSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, it } from 'vitest';
import { projectRoot } from '../tests/e2e/buildPages';
import { startHarness, type Harness } from '../tests/e2e/harness';
import { openMainPage } from '../tests/e2e/listFixture';
import { addThroughPanel, openCardScript, panelImages } from '../tests/desktop/backupDriving';

const pictures = Number(process.env.LARGE_BACKUP_BROWSER_PICTURES ?? 100);
const undecodable = Number(process.env.LARGE_BACKUP_BROWSER_UNDECODABLE ?? 12);
const picturesPerTask = 10;
const stepLimitMs = 30 * 60_000;
const MiB = 1024 * 1024;

function report(line: string): void {
  const out = process.env.LARGE_BACKUP_OUT;
  if (out) appendFileSync(out, `${line}\n`);
  else console.log(line);
}

let h: Harness;
beforeAll(async () => {
  h = await startHarness({ distDir: path.join(projectRoot, 'dist') });
});
afterAll(async () => {
  await h?.close();
});

const settings = (page: Page) => page.locator('[data-settings-dialog]');
async function openSettings(page: Page): Promise<void> {
  if ((await settings(page).count()) === 0) await page.locator('[data-settings-button]').click();
  await settings(page).waitFor();
}
const toast = (page: Page) => page.locator('[data-toast-message]').textContent({ timeout: stepLimitMs });

async function exportFile(page: Page): Promise<{ file: string; ms: number }> {
  await openSettings(page);
  const started = Date.now();
  const download = page.waitForEvent('download', { timeout: stepLimitMs });
  await settings(page).locator('[data-backup-export]').click();
  const file = await (await download).path();
  return { file, ms: Date.now() - started };
}

/** Runs a script written for WebDriver's asynchronous execute (its callback last) in the page. */
function inPage<T>(page: Page, body: string, args: unknown[]): Promise<T> {
  return page.evaluate(
    ({ body, args }) =>
      new Promise<T>((resolve) => {
        new Function(body)(...args, resolve);
      }),
    { body, args },
  );
}

/** The backup's text from its data on (the export time before it differs). */
const dataOf = (file: string) => {
  const text = readFileSync(file, 'utf8');
  return text.slice(text.indexOf('"data":'));
};

it('exports and restores a large backup in the browser', async () => {
  const { page } = await openMainPage(h);
  const taskCount = Math.ceil(pictures / picturesPerTask) + undecodable;
  const input = page.locator('[data-quick-add] input');
  // The list is windowed: each task's id is read while its new card is in view.
  const taskIds: number[] = [];
  for (let i = 0; i < taskCount; i++) {
    await input.fill(`相册 ${i}`);
    await input.press('Enter');
    const card = page.locator('[data-todo-id]', { has: page.locator(`[data-card-title][title="相册 ${i}"]`) }).first();
    taskIds.push(Number(await card.getAttribute('data-todo-id')));
  }
  const built = Date.now();
  let added = 0;
  for (let t = 0; t < taskCount; t++) {
    const kind = t * picturesPerTask < pictures ? 'jpeg' : 'odd';
    const count = kind === 'jpeg' ? Math.min(picturesPerTask, pictures - t * picturesPerTask) : 1;
    if (count <= 0) continue;
    const todoId = taskIds[t];
    const failed = await inPage<string | null>(page, openCardScript, [todoId]);
    if (failed !== null) throw new Error(failed);
    const panel = page.locator('[data-detail-panel]');
    await panel.locator('[data-detail-card="images"] input[type=file]').waitFor({ state: 'attached' });
    for (let i = 0; i < count; i++) {
      const result = await inPage<{ size?: number; before?: number; error?: string }>(page, addThroughPanel, [
        todoId,
        kind,
        added,
      ]);
      if (result.error !== undefined) throw new Error(`adding a picture: ${result.error}`);
      await page.waitForFunction(
        ([count, before]) => new Function(count)() > before,
        [panelImages, result.before ?? 0] as const,
        { timeout: stepLimitMs, polling: 100 },
      );
      added += 1;
    }
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
  }
  report(
    `browser data: ${taskCount} tasks, ${pictures} JPEGs and ${undecodable} undecodable files of 10 MiB, added through the detail panel in ${Math.round((Date.now() - built) / 1000)} s`,
  );

  const first = await exportFile(page);
  report(`browser export as a download: ${(first.ms / 1000).toFixed(1)} s (${(statSync(first.file).size / MiB).toFixed(0)} MiB)`);

  await openSettings(page);
  await settings(page).locator('[data-backup-restore]').click();
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: '选择备份文件并恢复' }).click();
  const started = Date.now();
  await (await chooser).setFiles(first.file);
  await page.waitForFunction(
    () => document.querySelector('[data-toast-message]')?.textContent?.startsWith('已从备份恢复') === true,
    undefined,
    { timeout: stepLimitMs, polling: 100 },
  );
  report(`browser restore from the file: ${((Date.now() - started) / 1000).toFixed(1)} s (${await toast(page)})`);

  const again = await exportFile(page);
  const same = dataOf(again.file) === dataOf(first.file);
  report(`  the data exported after the restore equals the data before: ${same ? 'yes' : 'NO'}`);
  if (!same) throw new Error('the restored data differs');
});
