// Large backups in the real program: a backup well past what one script message
// could carry (about 100 MB, pictures and Chinese text) is exported to a file
// through the save dialog, uploaded to a WebDAV server on 127.0.0.1, downloaded
// and restored, and restored from the file through the open dialog; after each
// restore every row of the five tables is what it was. Meanwhile the quick
// panel's page is answered.
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  answerFileDialogSurely,
  askMeanwhile,
  clickButton,
  digest,
  exists,
  startBackupDesktop,
  startWebdav,
  text,
} from './backupDriving';
import { appDb, fillInput, runSql, waitFor, type DesktopSession } from './harness';

const MiB = 1024 * 1024;
/**
 * The bound of a command from the quick panel while a large backup crosses: a
 * main loop frozen for the whole backup holds one for the whole transfer (tens of
 * seconds here). The speed goals (a hover within 200 ms, a command within 100 ms)
 * are measured by `make bench` (bench/large_backup.bench.sh), on any machine load.
 */
const answerWithinMs = 10_000;
/** Pictures of 7.5 MiB as data URLs: thirteen of them and the rest pass 96 MiB. */
const pictures = 13;

describe('a backup of about 100 MB', () => {
  let app: DesktopSession;
  let stopApp: (() => Promise<void>) | undefined;
  let web: Awaited<ReturnType<typeof startWebdav>>;
  let before: Record<string, string>;
  const file = () => path.join(app.home.root, 'large-backup.json');

  beforeAll(async () => {
    ({ app, stop: stopApp } = await startBackupDesktop());
    web = await startWebdav(app.home.root);
    // Made in the page and written through the bridge, as the pages write them.
    await app.executeAsync(
      `const [db, pictures, pictureChars, done] = arguments;
       (async () => {
         const bridge = window.__BRISKLIST_IPC__;
         const run = (query, values) => bridge.invoke('plugin:sql|execute', { db, query, values });
         const [{ id: list }] = await bridge.invoke('plugin:sql|select', { db, query: 'SELECT min(id) AS id FROM lists', values: [] });
         for (let i = 0; i < 200; i += 1) {
           await run('INSERT INTO todos (list_id, title, note) VALUES (?, ?, ?)', [list, '相册 ' + i + ' "引号" \\\\ 😀', '备注'.repeat(200)]);
         }
         for (let i = 0; i < pictures; i += 1) {
           const picture = 'data:image/jpeg;base64,' + String.fromCharCode(65 + i).repeat(4) + 'QUJD'.repeat(pictureChars / 4);
           await run('INSERT INTO images (todo_id, file_name, data, thumb) VALUES (?, ?, ?, ?)', [1 + i, '照片' + i + '.jpg', picture, 'data:image/jpeg;base64,QUJD']);
         }
         done(null);
       })();`,
      appDb,
      pictures,
      7.5 * MiB,
    );
    before = digest(app);
    await app.execute('location.reload()');
    await app.pageReady();
    await waitFor('the sidebar', () => exists(app, '[data-settings-button]'));
  });
  afterAll(async () => {
    await stopApp?.();
    web?.server.close();
  });

  const openSettings = async () => {
    if (!(await exists(app, '[data-settings-dialog]')))
      await app.execute("document.querySelector('[data-settings-button]').click()");
    await waitFor('the settings', () => exists(app, '[data-webdav="loaded"]'));
  };
  /** Removes a picture and a task, so that a restore has something to put back. */
  const change = async () => {
    await runSql(app, 'execute', 'DELETE FROM images WHERE id = (SELECT max(id) FROM images)');
    await runSql(app, 'execute', 'DELETE FROM todos WHERE id = (SELECT max(id) FROM todos)');
    expect(digest(app)).not.toEqual(before);
  };

  it('exports it to a file through the save dialog', async () => {
    await openSettings();
    const stop = await askMeanwhile(app);
    await clickButton(app, '导出');
    await answerFileDialogSurely('保存文件', file());
    await waitFor(
      'the export',
      async () => (await text(app, '[data-toast-message]'))?.startsWith('备份已导出') ?? false,
      300_000,
    );
    const asking = await stop();
    expect(await text(app, '[data-toast-message]')).toBe(`备份已导出：${file()}`);
    const size = statSync(file()).size;
    expect(size).toBeGreaterThan(96 * MiB);
    const exported = JSON.parse(readFileSync(file(), 'utf8')) as { data: { images: unknown[]; todos: unknown[] } };
    expect([exported.data.images.length, exported.data.todos.length]).toEqual([pictures, 200]);
    expect(asking.asked).toBeGreaterThan(0);
    expect(asking.longestWaitMs).toBeLessThan(answerWithinMs);
  });

  it('uploads it to WebDAV as one body, then downloads and restores every row', async () => {
    await openSettings();
    await fillInput(app, '[data-webdav-url]', web.base);
    await fillInput(app, '[data-webdav-user]', 'u');
    await fillInput(app, '[data-webdav-pass]', 'p');
    const stopUp = await askMeanwhile(app);
    await clickButton(app, '备份到云端');
    await waitFor('the upload', async () => (await text(app, '[data-webdav-message]')) === '已备份到云端（200 条待办）', 300_000);
    const up = await stopUp();
    expect(web.seen.puts).toBe(1);
    expect(web.seen.announced).toBe(statSync(web.stored).size);
    expect(web.seen.announced).toBeGreaterThan(96 * MiB);
    expect(up.longestWaitMs).toBeLessThan(answerWithinMs);

    await change();
    const stopDown = await askMeanwhile(app);
    await clickButton(app, '从云端恢复');
    await waitFor('the restore', async () => (await text(app, '[data-webdav-message]')) === '已从云端恢复', 300_000);
    const down = await stopDown();
    expect(digest(app)).toEqual(before);
    expect(down.asked).toBeGreaterThan(0);
    expect(down.longestWaitMs).toBeLessThan(answerWithinMs);
  });

  it('restores every row from the exported file through the open dialog', async () => {
    await change();
    // The last restore's notice goes first: this one says the same.
    await waitFor('no notice', async () => !(await exists(app, '[data-toast-message]')));
    await openSettings();
    await clickButton(app, '恢复');
    await waitFor('the confirmation', async () =>
      app.execute<boolean>(
        `return Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === '选择备份文件并恢复')`,
      ),
    );
    const stop = await askMeanwhile(app);
    await clickButton(app, '选择备份文件并恢复');
    await answerFileDialogSurely('打开文件', file());
    // Whatever the restore ends with is its notice: a refusal fails here with its words.
    await waitFor('the restore', () => exists(app, '[data-toast-message]'), 300_000);
    const asking = await stop();
    expect(await text(app, '[data-toast-message]')).toBe('已从备份恢复：1 个列表、200 条待办');
    expect(digest(app)).toEqual(before);
    expect(asking.longestWaitMs).toBeLessThan(answerWithinMs);
  });
});
