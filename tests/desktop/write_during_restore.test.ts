// A restore holds its write transaction for as long as it takes to write every
// row (half a minute for a large backup), far past the SQL facility's busy
// timeout. A task added in the quick panel meanwhile must wait for it and land
// after it, not fail after five seconds with the engine's "database is locked".
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { closeDesktop, pagesSettled, startReadyDesktop, switchToPage, waitFor, type DesktopSession } from './harness';

const db = 'sqlite:brisklist.db';
/** The facility's busy timeout (SqlDatabase::kBusyTimeoutMs). */
const busyTimeoutMs = 5000;
/** How far past the busy timeout the restore still holds its transaction after the add was sent. */
const holdPastTimeoutMs = 2000;

describe('a write during a long restore', () => {
  let app: DesktopSession;
  beforeAll(async () => {
    app = await startReadyDesktop();
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  it('waits for the restore and lands after it; no engine text reaches the panel', async () => {
    // Both pages have read their data before the restore takes the database.
    await pagesSettled(app);
    // The restore, as the page's import sends it: one transaction that replaces
    // the lists and keeps talking to the facility until it commits.
    await app.execute(
      `const ipc = window.__BRISKLIST_IPC__;
       window.__restore = { began: false, release: false, done: false, error: null };
       (async () => {
         await ipc.invoke('plugin:sql|load', { db: '${db}' });
         const tx = await ipc.invoke('plugin:sql|begin', { db: '${db}' });
         window.__restore.began = true;
         const run = (query, values = []) => ipc.invoke('plugin:sql|execute', { db: '${db}', query, values, tx });
         await run("INSERT INTO lists (name, sort_order) VALUES ('恢复来的列表', 99)");
         // Held until the test lets go: on a slow machine the add may take long to send.
         while (!window.__restore.release) {
           await run("UPDATE lists SET sort_order = sort_order WHERE name = '恢复来的列表'");
           await new Promise((r) => setTimeout(r, 250));
         }
         await ipc.invoke('plugin:sql|commit', { db: '${db}', tx });
         window.__restore.done = Date.now();
       })().catch((e) => { window.__restore.error = String(e && e.message || e); });`,
    );
    await waitFor('the restore transaction', () => app.execute<boolean>('return window.__restore.began'));

    await switchToPage(app, 'drawer');
    execFileSync('xdotool', ['key', 'ctrl+shift+l']);
    // Typed once the panel has opened, as a person would.
    await waitFor('the open panel', async () => {
      const opened = await app.execute<string | null>("return document.documentElement.getAttribute('data-drawer-state')");
      return opened === 'open';
    });
    const sentAt = await app.execute<number>(
      `const input = document.querySelector('[data-drawer-quick]');
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       setValue.call(input, '恢复时速记');
       input.dispatchEvent(new Event('input', { bubbles: true }));
       input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
       return Date.now();`,
    );
    // The add waits on the restore's lock past the busy timeout (a span of time is the
    // point here: the engine gives up after it), and has not landed meanwhile.
    await waitFor('the busy timeout to pass', () => Date.now() - sentAt > busyTimeoutMs + holdPastTimeoutMs);
    expect(
      await app.execute<boolean>(
        "return [...document.querySelectorAll('[data-drawer-title]')].some((el) => el.textContent === '恢复时速记')",
      ),
    ).toBe(false);
    expect(await app.execute<string>('return document.body.innerText')).not.toMatch(/database is locked|locked/i);
    await switchToPage(app, 'main');
    await app.execute('window.__restore.release = true');
    await switchToPage(app, 'drawer');
    // The row appears once the add has gone through, after the restore's commit.
    await waitFor(
      'the added row',
      () =>
        app.execute<boolean>(
          "return [...document.querySelectorAll('[data-drawer-title]')].some((el) => el.textContent === '恢复时速记')",
        ),
      60000,
    ).catch(async (error: unknown) => {
      // What the panel and the database show instead, for the failure's account.
      const panel = await app.execute<string>(
        `const input = document.querySelector('[data-drawer-quick]');
         const toast = document.querySelector('[data-toast-message]');
         return 'input "' + (input ? input.value : '(none)') + '", notice "' + (toast ? toast.textContent : '') + '", state ' +
           document.documentElement.getAttribute('data-drawer-state');`,
      );
      const stored = await app.invoke<{ n: number }[]>('plugin:sql|select', {
        db,
        query: "SELECT count(*) AS n FROM todos WHERE title = '恢复时速记'",
        values: [],
      });
      await switchToPage(app, 'main');
      const restore = await app.execute<unknown>('return window.__restore');
      throw new Error(
        `${String(error)}; panel: ${panel}; stored: ${JSON.stringify(stored)}; restore: ${JSON.stringify(restore)}`,
      );
    });
    const text = await app.execute<string>('return document.body.innerText');
    expect(text).not.toMatch(/database is locked|locked/i);
    expect(await app.execute<string>('return document.querySelector("[data-drawer-quick]").value')).toBe('');

    await switchToPage(app, 'main');
    const restore = await app.execute<{ done: number | false; error: string | null }>('return window.__restore');
    expect(restore.error).toBeNull();
    expect(restore.done).not.toBe(false);
    // The add waited longer than the busy timeout would have let it.
    expect(Number(restore.done) - sentAt).toBeGreaterThan(busyTimeoutMs);
    // Both are stored, the task after the restore's rows.
    const rows = await app.invoke<{ list: number; todo: number }[]>('plugin:sql|select', {
      db,
      query:
        "SELECT (SELECT id FROM lists WHERE name = '恢复来的列表') AS list, (SELECT count(*) FROM todos WHERE title = '恢复时速记') AS todo",
      values: [],
    });
    expect(rows.ok && rows.value[0].list).toBeGreaterThan(0);
    expect(rows.ok && rows.value[0].todo).toBe(1);
  });
});
