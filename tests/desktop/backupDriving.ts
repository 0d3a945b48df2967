// What the large-backup test and benchmark share: the program on a session bus
// with a keyring of its own, the rows' digest read from the database file,
// answering the program's file dialogs on the real keyboard, the quick panel's
// page asking the shell meanwhile, and a WebDAV folder of one file on 127.0.0.1.
import { execFileSync } from 'node:child_process';
import { createReadStream, createWriteStream, mkdirSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type net from 'node:net';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { makeHome, removeHome, startReadyDesktop, switchToPage, waitFor, type DesktopHome, type DesktopSession } from './harness';
import { startPrivateBus } from './privateBus';
import { fileDisplay } from './realInput';

export const exists = (app: DesktopSession, selector: string) =>
  app.execute<boolean>('return !!document.querySelector(arguments[0])', selector);
export const text = (app: DesktopSession, selector: string) =>
  app.execute<string | null>('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', selector);
/** Clicks the page's button with this label (by script: the settings' buttons are not what is measured). */
export const clickButton = (app: DesktopSession, label: string) =>
  app.execute<void>(
    `Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === arguments[0]).click()`,
    label,
  );

/**
 * A home whose open dialog starts in a folder, where its location field takes a
 * typed path (in the recent files' view it does not).
 */
export function homeWithoutRecentFiles(): DesktopHome {
  const home = makeHome();
  mkdirSync(path.join(home.root, '.config/gtk-3.0'), { recursive: true });
  writeFileSync(path.join(home.root, '.config/gtk-3.0/settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');
  return home;
}

/**
 * The program on a D-Bus session of its own whose Secret Service is an unlocked
 * keyring, in a home whose open dialog takes a typed path. The WebDAV password
 * goes to the Secret Service; on the test's shared session bus gnome-keyring
 * starts on demand with no keyring at all and puts up its own window asking for a
 * new keyring's password, which then takes the keys meant for the file dialogs.
 * `stop` ends the program and its bus and removes the home.
 */
export async function startBackupDesktop(): Promise<{ app: DesktopSession; stop(): Promise<void> }> {
  const home = homeWithoutRecentFiles();
  const bus = await startPrivateBus(home, { keyring: true });
  home.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  let app: DesktopSession;
  try {
    app = await startReadyDesktop({ home });
  } catch (error) {
    await bus.stop();
    throw error;
  }
  return {
    app,
    async stop() {
      await app.close();
      await bus.stop();
      await removeHome(home);
    },
  };
}

/**
 * Starts asking the shell for the pointer every 20 ms from the quick panel's page,
 * as its hover watch does; the function given back stops it and tells the longest
 * wait. The session is back on the main page after either.
 */
export async function askMeanwhile(app: DesktopSession): Promise<() => Promise<{ longestWaitMs: number; asked: number }>> {
  await switchToPage(app, 'drawer');
  await app.execute(
    `const asking = window.__asking = { longest: 0, asked: 0, stop: false };
     (async () => {
       while (!asking.stop) {
         const t = performance.now();
         await window.__BRISKLIST_IPC__.invoke('cursor_pos', {});
         asking.asked += 1;
         asking.longest = Math.max(asking.longest, performance.now() - t);
         await new Promise((r) => setTimeout(r, 20));
       }
     })();`,
  );
  await switchToPage(app, 'main');
  return async () => {
    await switchToPage(app, 'drawer');
    const seen = await app.execute<{ longest: number; asked: number }>(
      'window.__asking.stop = true; return { longest: window.__asking.longest, asked: window.__asking.asked };',
    );
    await switchToPage(app, 'main');
    return { longestWaitMs: seen.longest, asked: seen.asked };
  };
}

/**
 * A digest of every row of the five tables, read from the database file (SHA3 of
 * each table's rows in id order, with the count): equal digests, equal rows.
 */
export function digest(app: DesktopSession): Record<string, string> {
  const db = path.join(app.home.dataDir, 'brisklist.db');
  const tables = { lists: 'id', todos: 'id', tags: 'id', todo_tags: 'todo_id, tag_id', images: 'id' };
  const query = Object.entries(tables)
    .map(
      ([table, order]) =>
        `SELECT '${table}', count(*), hex(sha3_query('SELECT * FROM ${table} ORDER BY ${order}')) FROM ${table}`,
    )
    .join(' UNION ALL ');
  const lines = execFileSync('sqlite3', [db, query], { encoding: 'utf8', maxBuffer: 1024 * 1024 })
    .trim()
    .split('\n');
  return Object.fromEntries(lines.map((line) => [line.split('|')[0], line]));
}

/**
 * Answers the program's file dialog ("保存文件" or "打开文件") with `file`, typed on
 * the real keyboard as a person would.
 */
export async function answerFileDialog(title: '保存文件' | '打开文件', file: string): Promise<void> {
  const display = fileDisplay();
  const id = await waitFor(`the dialog "${title}"`, () => {
    try {
      return display.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0] || undefined;
    } catch {
      return undefined;
    }
  });
  display.x('xdotool', 'windowactivate', '--sync', id);
  // The save dialog's name field holds the offered name: the path replaces it. The
  // open dialog takes it in its location field.
  display.x('xdotool', 'key', '--clearmodifiers', title === '保存文件' ? 'ctrl+a' : 'ctrl+l');
  display.x('xdotool', 'type', '--clearmodifiers', '--delay', '10', file);
  display.x('xdotool', 'key', '--clearmodifiers', 'Return');
}

/**
 * Answers the dialog as `answerFileDialog` does, and again while it stays: keys sent
 * as the dialog maps can reach it before its field does (the open dialog stayed with
 * the path typed in 1 of 2 runs of the large-backup test and of its benchmark on a
 * loaded machine).
 */
export async function answerFileDialogSurely(title: '保存文件' | '打开文件', file: string): Promise<void> {
  const display = fileDisplay();
  const shown = () => {
    try {
      return display.x('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`) !== '';
    } catch {
      return false;
    }
  };
  for (let attempt = 1; ; attempt++) {
    await answerFileDialog(title, file);
    const gone = await waitFor(`the dialog "${title}" to close`, () => !shown(), 10_000).then(
      () => true,
      () => false,
    );
    if (gone) return;
    if (attempt >= 3) throw new Error(`the dialog "${title}" did not take the path`);
  }
}

/** A WebDAV folder of one file on 127.0.0.1: a PUT keeps its body on the disk, a GET gives it back. */
export async function startWebdav(folder: string) {
  const stored = path.join(folder, 'dav-body.json');
  const seen = { puts: 0, announced: -1 };
  const server = http.createServer((req, res) => {
    if (req.method === 'PUT') {
      seen.puts += 1;
      seen.announced = Number(req.headers['content-length'] ?? -1);
      void pipeline(req, createWriteStream(stored)).then(() => res.writeHead(201).end());
      return;
    }
    if (req.method === 'GET') {
      res.writeHead(200, { 'content-length': statSync(stored).size });
      createReadStream(stored).pipe(res);
      return;
    }
    res.writeHead(207).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
  const base = `http://127.0.0.1:${(server.address() as net.AddressInfo).port}/dav`;
  return { server, base, seen, stored };
}

/**
 * Adds one file to the task open in the detail panel through the panel's own file
 * input, as when the user picks it: a JPEG that the web view encodes from a drawn
 * picture (gradients, shapes and grain, so that it compresses as a photo does), or
 * 10 MiB of bytes no decoder knows. A script for WebDriver's asynchronous execute:
 * task id, kind ('jpeg' or 'odd'), number, then the callback, which gets the file's
 * size and the count of images shown before, or the error.
 */
export const addThroughPanel = `
  const [todoId, kind, index, done] = arguments;
  (async () => {
    const panel = document.querySelector('[data-detail-panel="' + todoId + '"]');
    const input = panel.querySelector('[data-detail-card="images"] input[type=file]');
    const before = panel.querySelectorAll('[data-detail-image]').length;
    let file;
    if (kind === 'jpeg') {
      const c = document.createElement('canvas');
      c.width = 2048;
      c.height = 1536;
      const ctx = c.getContext('2d');
      const rand = (n) => Math.floor(Math.random() * n);
      const sky = ctx.createLinearGradient(0, 0, 0, c.height);
      sky.addColorStop(0, 'hsl(' + rand(360) + ', 60%, 70%)');
      sky.addColorStop(1, 'hsl(' + rand(360) + ', 40%, 30%)');
      ctx.fillStyle = sky;
      ctx.fillRect(0, 0, c.width, c.height);
      for (let i = 0; i < 300; i++) {
        ctx.fillStyle = 'hsla(' + rand(360) + ', ' + rand(100) + '%, ' + rand(100) + '%, 0.5)';
        ctx.beginPath();
        ctx.arc(rand(c.width), rand(c.height), 10 + rand(200), 0, Math.PI * 2);
        ctx.fill();
      }
      const grain = ctx.getImageData(0, 0, c.width, c.height);
      for (let p = 0; p < grain.data.length; p += 4) {
        const n = rand(24) - 12;
        grain.data[p] += n;
        grain.data[p + 1] += n;
        grain.data[p + 2] += n;
      }
      ctx.putImageData(grain, 0, 0);
      const blob = await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.92));
      file = new File([blob], '照片 ' + index + '.jpg', { type: 'image/jpeg' });
    } else {
      const bytes = new Uint8Array(10 * 1024 * 1024);
      for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
      file = new File([bytes], '扫描 ' + index + '.heic', { type: 'image/heic' });
    }
    const chosen = new DataTransfer();
    chosen.items.add(file);
    input.files = chosen.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return { size: file.size, before };
  })().then((chosen) => done(chosen), (e) => done({ error: String(e) }));`;

/** The count of images the open detail panel shows (after `addThroughPanel`, wait for it to pass `before`). */
export const panelImages = `return document.querySelectorAll('[data-detail-panel] [data-detail-image]').length;`;

/**
 * Opens a task's detail panel with a click on its card's title. The list is windowed:
 * the card is looked for a screen at a time from the top. A script for WebDriver's
 * asynchronous execute: task id, then the callback, which gets null or the error.
 */
export const openCardScript = `
  const [todoId, done] = arguments;
  (async () => {
    const scroller = document.querySelector('[data-main-scroll]');
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    scroller.scrollTop = 0;
    await frame();
    for (let i = 0; i < 400; i++) {
      const title = document.querySelector('[data-todo-id="' + todoId + '"] [data-card-title]');
      if (title) {
        title.scrollIntoView({ block: 'nearest' });
        await frame();
        document.querySelector('[data-todo-id="' + todoId + '"] [data-card-title]').click();
        return;
      }
      scroller.scrollTop += scroller.clientHeight / 2;
      await frame();
    }
    throw new Error('no card of task ' + todoId);
  })().then(() => done(null), (e) => done(String(e)));`;
