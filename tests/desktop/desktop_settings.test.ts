// The sidebar's fields and the settings dialog in the real program: start at
// login, the WebDAV section against a real WebDAV server on 127.0.0.1 with the
// password in a real Secret Service, and the fields that WebKit blurs and
// clicks differently from Chromium.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApache, type RunningServer } from '../webdav/servers';
import {
  closeDesktop,
  fillInput,
  makeHome,
  removeHome,
  runSql,
  sleep,
  startReadyDesktop,
  waitFor,
  type DesktopSession,
} from './harness';
import { keyringPassword, pauseSecretService, startPrivateBus, type PrivateBus } from './privateBus';

const x = (...args: string[]) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

const click = (app: DesktopSession, selector: string) =>
  app.execute<void>('document.querySelector(arguments[0]).click()', selector);
const exists = (app: DesktopSession, selector: string) =>
  app.execute<boolean>('return !!document.querySelector(arguments[0])', selector);
const text = (app: DesktopSession, selector: string) =>
  app.execute<string | null>('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', selector);
const value = (app: DesktopSession, selector: string) =>
  app.execute<string>('return document.querySelector(arguments[0]).value', selector);
const storage = (app: DesktopSession, key: string) =>
  app.execute<string | null>('return localStorage.getItem(arguments[0])', key);
const buttonByText = (label: string) =>
  `Array.from(document.querySelectorAll('[data-settings-dialog] button')).find((b) => b.textContent.trim() === ${JSON.stringify(label)})`;
const clickButton = (app: DesktopSession, label: string) => app.execute<void>(`${buttonByText(label)}.click()`);
const openSettings = async (app: DesktopSession) => {
  await waitFor('the sidebar', () => exists(app, '[data-settings-button]'));
  await click(app, '[data-settings-button]');
  await waitFor('the settings', () => exists(app, '[data-settings-dialog]'));
};
const closeSettings = (app: DesktopSession) => click(app, '[data-settings-dialog] button[title="关闭 (Esc)"]');

/** A real pointer click on an element of the main window (no window manager: the window sits where it was put). */
async function pointerClick(app: DesktopSession, selector: string): Promise<void> {
  const rect = await app.execute<{ x: number; y: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    selector,
  );
  const id = x('search', '--onlyvisible', '--name', '^素笺 · 待办$').split('\n')[0];
  const geometry = Object.fromEntries(
    x('getwindowgeometry', '--shell', id)
      .split('\n')
      .map((line) => line.split('=')),
  );
  x('mousemove', String(Number(geometry.X) + rect.x), String(Number(geometry.Y) + rect.y), 'click', '1');
}

/** A program whose session bus is a private one, with or without a keyring. */
async function startOnPrivateBus(keyring: boolean): Promise<{ app: DesktopSession; bus: PrivateBus }> {
  const home = makeHome();
  const bus = await startPrivateBus(home, { keyring });
  home.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  return { app: await startReadyDesktop({ home }), bus };
}

async function stopOnPrivateBus(app: DesktopSession | undefined, bus: PrivateBus | undefined): Promise<void> {
  await app?.close();
  await bus?.stop();
  if (app) await removeHome(app.home);
}

describe('the sidebar in WebKit', () => {
  let app: DesktopSession;
  beforeAll(async () => {
    app = await startReadyDesktop();
    await waitFor('the sidebar', () => exists(app, 'aside [data-new-list]'));
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  const listCount = () => app.execute<number>("return document.querySelectorAll('aside [data-list-item]').length");

  it('adds one list for Enter typed into the new-list field', async () => {
    await pointerClick(app, 'aside [data-new-list]');
    await waitFor('the field', () => app.execute<boolean>("return document.activeElement?.placeholder === '列表名称，回车确认'"));
    x('type', 'Work');
    x('key', 'Return');
    await waitFor('the new list', async () => (await listCount()) === 2);
    await sleep(300);
    expect(await listCount()).toBe(2);
  });

  it('keeps the tag editor open while a colour dot is clicked', async () => {
    await pointerClick(app, 'aside [data-new-tag]');
    x('type', 'Home');
    x('key', 'Return');
    await waitFor('the tag', () => exists(app, 'aside [data-tag-item]'));
    await app.execute<void>('document.querySelector(\'aside [data-tag-item] button[title="重命名 / 换色 / 删除"]\').click()');
    await waitFor('the editor', () => exists(app, 'aside [data-tag-editor]'));
    const dot = 'aside [data-tag-editor] [data-tag-color]:nth-child(5)';
    await pointerClick(app, dot);
    await waitFor('the new colour', () =>
      app.execute<boolean>('return document.querySelector(arguments[0])?.className.includes("ring-2") ?? false', dot),
    );
    expect(await exists(app, 'aside [data-tag-editor]')).toBe(true);
  });
});

describe('start at login', () => {
  let app: DesktopSession;
  beforeAll(async () => {
    app = await startReadyDesktop();
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  it('switches the autostart entry from the settings and shows its state when reopened', async () => {
    const entry = path.join(app.home.root, '.config', 'autostart', 'brisklist.desktop');
    const box = '[data-settings-dialog] [data-setting="开机自启动"] input';
    await openSettings(app);
    expect(await text(app, '[data-settings-dialog] [data-setting="开机自启动"]')).toContain(
      '登录系统后自动在后台启动素笺（启动后仅显示托盘与热条）',
    );
    await waitFor(
      'the first answer',
      async () => !(await app.execute<boolean>('return document.querySelector(arguments[0]).disabled', box)),
    );
    expect(await app.execute<boolean>('return document.querySelector(arguments[0]).checked', box)).toBe(false);
    await click(app, box);
    await waitFor('the entry', () => existsSync(entry));
    await waitFor('the box checked', () => app.execute<boolean>('return document.querySelector(arguments[0]).checked', box));
    await closeSettings(app);

    await openSettings(app);
    await waitFor('the box checked again', () =>
      app.execute<boolean>('return document.querySelector(arguments[0]).checked', box),
    );
    await click(app, box);
    await waitFor('the entry removed', () => !existsSync(entry));
    await closeSettings(app);
  });

  it('shows the answer of a manual update check under "应用更新"', async () => {
    const row = '[data-settings-dialog] [data-setting="应用更新"]';
    await openSettings(app);
    expect(await text(app, row)).toContain('手动检查服务器上的新版本');
    await clickButton(app, '检查更新');
    // The shipped endpoint lies under the reserved ".invalid" domain: the resolver's refusal.
    const line = `${row} > div > div:nth-child(2)`;
    const answer = await waitFor('the answer', async () => {
      const shown = (await text(app, line)) ?? '';
      return (
        shown !== '手动检查服务器上的新版本' &&
        !(await app.execute<boolean>(`return ${buttonByText('检查更新')}.disabled`)) &&
        shown
      );
    });
    expect(answer).toBe('检查更新失败：Could not resolve host: update.brisklist.invalid');
    await closeSettings(app);
  });
});

describe('WebDAV with the password in the keyring', () => {
  const user = 'alice';
  const pass = 'app-pass-7';
  let server: RunningServer;
  let bus: PrivateBus;
  let app: DesktopSession;

  beforeAll(async () => {
    server = await startApache(user, pass);
    ({ app, bus } = await startOnPrivateBus(true));
  });
  afterAll(async () => {
    await stopOnPrivateBus(app, bus);
    await server?.stop();
  });

  const message = () => text(app, '[data-webdav-message]');
  const idle = () => waitFor('the WebDAV buttons', () => app.execute<boolean>(`return !${buttonByText('测试连接')}.disabled`));

  it('tests, backs up and restores, keeping the password out of local storage', async () => {
    await openSettings(app);
    await waitFor('the account read', () => exists(app, '[data-webdav="loaded"]'));
    await fillInput(app, '[data-webdav-url]', server.base);
    await fillInput(app, '[data-webdav-user]', user);
    await fillInput(app, '[data-webdav-pass]', 'wrong');
    await clickButton(app, '测试连接');
    await waitFor('the refusal', async () => (await message()) === '认证失败（401）：检查账号与授权码');

    await fillInput(app, '[data-webdav-pass]', pass);
    await idle();
    await clickButton(app, '测试连接');
    await waitFor('the answer', async () => (await message()) === '连接成功');

    await clickButton(app, '备份到云端');
    await waitFor('the backup', async () => (await message()) === '已备份到云端（0 条待办）');
    const remote = path.join(server.folder, 'brisklist-backup-latest.json');
    const envelope = JSON.parse(readFileSync(remote, 'utf8')) as { app: string; data: { lists: { name: string }[] } };
    expect(Object.keys(envelope)).toEqual(['app', 'version', 'exported_at', 'data']);

    // The remote copy changes; restoring brings that change in.
    envelope.data.lists[0].name = '云端的列表';
    writeFileSync(remote, JSON.stringify(envelope));
    await idle();
    await clickButton(app, '从云端恢复');
    await waitFor('the restore', async () => (await message()) === '已从云端恢复');
    await waitFor('the restored list', async () => (await text(app, 'aside [data-list-item] button[data-nav]')) === '云端的列表');

    await waitFor('the password in the keyring', () => keyringPassword(bus) === pass);
    const record = JSON.parse((await storage(app, 'brisklist-webdav-config')) ?? '{}') as Record<string, unknown>;
    expect(record).toEqual({ url: server.base, user });
    await closeSettings(app);

    // Reopening reads the password back from the keyring.
    await openSettings(app);
    await waitFor('the stored password', async () => (await value(app, '[data-webdav-pass]')) === pass);
    expect(await exists(app, '[data-webdav-keyring-note]')).toBe(false);
    await closeSettings(app);
  });

  it('moves a password stored by an older version into the keyring', async () => {
    await app.execute<void>(
      "localStorage.setItem('brisklist-webdav-config', JSON.stringify({ url: arguments[0], user: 'bob', pass: 'legacy-1' }))",
      server.base,
    );
    await openSettings(app);
    await waitFor('the moved password', () => keyringPassword(bus) === 'legacy-1');
    expect(await value(app, '[data-webdav-pass]')).toBe('legacy-1');
    await waitFor(
      'the old record without it',
      async () => !(await storage(app, 'brisklist-webdav-config'))?.includes('legacy-1'),
    );
    await closeSettings(app);
  });

  it('shows the stored account at once and takes only the password from the keyring’s late answer', async () => {
    const inKeyring = keyringPassword(bus);
    expect(inKeyring).toBeTruthy();
    await app.execute<void>(
      "localStorage.setItem('brisklist-webdav-config', JSON.stringify({ url: arguments[0], user: 'carol' }))",
      server.base,
    );
    const record = async () => JSON.parse((await storage(app, 'brisklist-webdav-config')) ?? 'null') as unknown;
    // The keyring answers only once the typing is done.
    let resume = pauseSecretService(bus);
    try {
      await openSettings(app);
      expect(await exists(app, '[data-webdav="loading"]')).toBe(true);
      expect([await value(app, '[data-webdav-url]'), await value(app, '[data-webdav-user]')]).toEqual([server.base, 'carol']);
      await fillInput(app, '[data-webdav-url]', `${server.base}sub/`);
      expect(await record()).toEqual({ url: `${server.base}sub/`, user: 'carol' });
    } finally {
      resume();
    }
    await waitFor('the late password', async () => (await value(app, '[data-webdav-pass]')) === inKeyring);
    expect([await value(app, '[data-webdav-url]'), await value(app, '[data-webdav-user]')]).toEqual([
      `${server.base}sub/`,
      'carol',
    ]);
    await closeSettings(app);

    // A password typed before the answer is the one kept.
    resume = pauseSecretService(bus);
    try {
      await openSettings(app);
      await fillInput(app, '[data-webdav-pass]', 'typed-early');
    } finally {
      resume();
    }
    await waitFor('the answer', () => exists(app, '[data-webdav="loaded"]'));
    await waitFor('the typed password in the keyring', () => keyringPassword(bus) === 'typed-early');
    expect(await value(app, '[data-webdav-pass]')).toBe('typed-early');
    expect(await record()).toEqual({ url: `${server.base}sub/`, user: 'carol' });
    await closeSettings(app);
  });

  it('needs an account to transfer, counts top-level tasks, and reports failed transfers', async () => {
    const disabled = (label: string) => app.execute<boolean>(`return ${buttonByText(label)}.disabled`);
    const toast = () => text(app, '[data-toast-message]');
    // Three top-level tasks, one of them in the recycle bin, and five subtasks.
    for (const query of [
      'DELETE FROM todos',
      `INSERT INTO todos (id, list_id, parent_id, title, sort_order, deleted_at) VALUES
         (900, (SELECT min(id) FROM lists), NULL, '甲', 1, NULL), (901, (SELECT min(id) FROM lists), NULL, '乙', 2, NULL),
         (902, (SELECT min(id) FROM lists), NULL, '丙', 3, '2026-03-01 09:00:00')`,
      `INSERT INTO todos (id, list_id, parent_id, title, sort_order) SELECT 903 + n, list_id, 900 + n % 2, '子' || n, n
         FROM todos, (SELECT 0 AS n UNION SELECT 1 UNION SELECT 2 UNION SELECT 3 UNION SELECT 4) WHERE id = 900`,
    ]) {
      await runSql(app, 'execute', query);
    }

    await openSettings(app);
    await waitFor('the account read', () => exists(app, '[data-webdav="loaded"]'));
    await fillInput(app, '[data-webdav-url]', server.base);
    await fillInput(app, '[data-webdav-user]', '');
    await fillInput(app, '[data-webdav-pass]', pass);
    expect([await disabled('测试连接'), await disabled('备份到云端'), await disabled('从云端恢复')]).toEqual([false, true, true]);

    await fillInput(app, '[data-webdav-user]', user);
    await idle();
    await clickButton(app, '备份到云端');
    await waitFor('the backup', async () => (await message()) === '已备份到云端（3 条待办）');

    // A folder that does not exist refuses the upload: the command's own text after the prefix.
    const missing = `${server.base}missing/`;
    const refusal = await app.invoke('webdav_upload', {
      base: missing,
      username: user,
      password: pass,
      file: 'brisklist-backup-latest.json',
      contents: '{}',
    });
    expect(refusal.ok).toBe(false);
    await fillInput(app, '[data-webdav-url]', missing);
    await idle();
    await clickButton(app, '备份到云端');
    await waitFor('the failed backup', async () => (await message())?.startsWith('备份失败：') ?? false);
    expect(await message()).toBe(`备份失败：${refusal.ok ? '' : refusal.error}`);

    // A downloaded file that is no backup: the store's toast and the line carry the same reason.
    writeFileSync(path.join(server.folder, 'brisklist-backup-latest.json'), JSON.stringify({ app: 'brisklist', version: 1 }));
    await fillInput(app, '[data-webdav-url]', server.base);
    await idle();
    await clickButton(app, '从云端恢复');
    const line = await waitFor('the failed restore', async () => {
      const shown = await message();
      return shown?.startsWith('恢复失败：') ? shown : false;
    });
    const reason = line.slice('恢复失败：'.length);
    expect(reason).not.toBe('');
    await waitFor('the toast', async () => (await toast()) === `导入失败：${reason}`);
    expect(await runSql(app, 'select', 'SELECT count(*) AS n FROM todos')).toEqual([{ n: 8 }]);
    await closeSettings(app);
  });

  // A file may hold a lone UTF-16 surrogate as a \u escape, which the page's
  // JSON.parse keeps; the bridge carries no such text, so it goes as U+FFFD.
  it('restores a backup holding a lone UTF-16 surrogate, storing U+FFFD in its place', async () => {
    await runSql(app, 'execute', "INSERT INTO todos (id, list_id, title) VALUES (950, (SELECT min(id) FROM lists), '半个字符')");
    await openSettings(app);
    await waitFor('the account read', () => exists(app, '[data-webdav="loaded"]'));
    await fillInput(app, '[data-webdav-url]', server.base);
    await fillInput(app, '[data-webdav-user]', user);
    await fillInput(app, '[data-webdav-pass]', pass);
    await idle();
    await clickButton(app, '备份到云端');
    await waitFor('the backup', async () => (await message())?.startsWith('已备份到云端') ?? false);

    const file = path.join(server.folder, 'brisklist-backup-latest.json');
    const backup = JSON.parse(readFileSync(file, 'utf8')) as { data: { todos: { id: number; title: string }[] } };
    const task = backup.data.todos.find((t) => t.id === 950);
    if (!task) throw new Error('task 950 is not in the backup');
    task.title = '半个\ud800字符';
    writeFileSync(file, JSON.stringify(backup));
    expect(readFileSync(file, 'utf8')).toContain('半个\\ud800字符');

    await idle();
    await clickButton(app, '从云端恢复');
    const outcome = await waitFor('the restore', async () => {
      const shown = await message();
      return shown === '已从云端恢复' || shown?.startsWith('恢复失败：') ? shown : false;
    });
    expect(outcome).toBe('已从云端恢复');
    const stored = await runSql(app, 'select', 'SELECT title, hex(title) AS h FROM todos WHERE id = 950');
    const title = '半个\ufffd字符';
    expect(stored).toEqual([{ title, h: Buffer.from(title).toString('hex').toUpperCase() }]);
    await closeSettings(app);
  });

  const rows = async () => {
    const all: Record<string, unknown[]> = {};
    for (const table of ['lists', 'todos', 'tags', 'todo_tags', 'images']) {
      all[table] = await runSql<unknown[]>(app, 'select', `SELECT * FROM ${table} ORDER BY rowid`);
    }
    return all;
  };

  // Through the SQL facility of the program: its restore sets the id counters back
  // with plain statements on sqlite_sequence inside the restore's transaction.
  it('a live subtask under a binned parent comes back as it was, and an id counter past reach starts again', async () => {
    await runSql(
      app,
      'execute',
      "INSERT INTO todos (id, list_id, title, deleted_at) VALUES (970, (SELECT min(id) FROM lists), '回收站里的父任务', '2026-01-02 00:00:00')",
    );
    await runSql(
      app,
      'execute',
      "INSERT INTO todos (id, list_id, parent_id, title) VALUES (971, (SELECT min(id) FROM lists), 970, '未删除的子任务')",
    );
    // An older build's restore of a file with the id 2^53 − 1 left the task counter there.
    await runSql(
      app,
      'execute',
      "INSERT INTO todos (id, list_id, title) VALUES (9007199254740991, (SELECT min(id) FROM lists), '旧的')",
    );
    await runSql(app, 'execute', 'DELETE FROM todos WHERE id = 9007199254740991');
    const before = await rows();

    await openSettings(app);
    await waitFor('the account read', () => exists(app, '[data-webdav="loaded"]'));
    await fillInput(app, '[data-webdav-url]', server.base);
    await fillInput(app, '[data-webdav-user]', user);
    await fillInput(app, '[data-webdav-pass]', pass);
    await idle();
    await clickButton(app, '备份到云端');
    await waitFor('the backup', async () => (await message())?.startsWith('已备份到云端') ?? false);
    await idle();
    await clickButton(app, '从云端恢复');
    const outcome = await waitFor('the restore', async () => {
      const shown = await message();
      return shown === '已从云端恢复' || shown?.startsWith('恢复失败：') ? shown : false;
    });
    expect(outcome).toBe('已从云端恢复');
    await closeSettings(app);

    expect(await rows()).toEqual(before);
    const [{ seq }] = await runSql<{ seq: number }[]>(app, 'select', "SELECT seq FROM sqlite_sequence WHERE name = 'todos'");
    const [{ top }] = await runSql<{ top: number }[]>(app, 'select', 'SELECT max(id) AS top FROM todos');
    expect(seq).toBe(top);
  });
});

describe('WebDAV without a Secret Service', () => {
  let bus: PrivateBus;
  let app: DesktopSession;
  beforeAll(async () => {
    ({ app, bus } = await startOnPrivateBus(false));
  });
  afterAll(async () => {
    await stopOnPrivateBus(app, bus);
  });

  it('keeps an old record’s password in local storage while no Secret Service can take it', async () => {
    const legacy = { url: 'https://dav.example.com/dav/brisklist', user: 'dave', pass: 'legacy-2' };
    await app.execute<void>("localStorage.setItem('brisklist-webdav-config', arguments[0])", JSON.stringify(legacy));
    await openSettings(app);
    await waitFor('the answer', () => exists(app, '[data-webdav="loaded"]'));
    expect(await value(app, '[data-webdav-pass]')).toBe('legacy-2');
    await fillInput(app, '[data-webdav-user]', 'dave2');
    expect(JSON.parse((await storage(app, 'brisklist-webdav-config')) ?? 'null')).toEqual({ ...legacy, user: 'dave2' });
    await closeSettings(app);
    await app.execute<void>("localStorage.removeItem('brisklist-webdav-config')");
  });

  it('keeps the password for this run only and says so under the field', async () => {
    await openSettings(app);
    await waitFor('the note', () => exists(app, '[data-webdav-keyring-note]'));
    await fillInput(app, '[data-webdav-pass]', 'only-in-memory');
    await closeSettings(app);
    await openSettings(app);
    await waitFor('the password kept', async () => (await value(app, '[data-webdav-pass]')) === 'only-in-memory');
    expect(JSON.stringify(await app.execute<Record<string, string>>('return { ...localStorage }'))).not.toContain(
      'only-in-memory',
    );
    await closeSettings(app);
  });
});
