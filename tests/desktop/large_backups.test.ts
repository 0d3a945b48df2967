// Large backups in the real program. A download or a file read far past what the
// pages can take is refused on the worker while the window goes on answering; one
// whose reply is just the cap reaches the page whole; and an export or an upload
// that the program could not read back is refused before anything is written or
// sent, in the page's own words.
import { readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import type net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeDesktop, fillInput, programPids, runSql, startReadyDesktop, waitFor, type DesktopSession } from './harness';

const MiB = 1024 * 1024;
/** The cap of a backup's reply (src/lib/platform/backup_files.h). */
const cap = 64 * MiB;
const tooLarge = `备份文件超过大小上限（${cap} 字节）`;
/** The longest a command may wait for the main window while a large answer is made. */
const answerWithinMs = 1000;

interface Outcome {
  ok: boolean;
  error?: string;
  /** A text answer, told by its length and ends rather than carried back whole. */
  length?: number;
  first?: number;
  last?: string;
  /** The longest a `cursor_pos` sent meanwhile waited for its answer. */
  longestWaitMs: number;
  asked: number;
}

/**
 * Calls `cmd` through the bridge while the page asks the main window for the
 * pointer every 50 ms, until the call has settled and the last question is answered.
 */
function callWhileAsking(app: DesktopSession, cmd: string, args: Record<string, unknown>): Promise<Outcome> {
  return app.executeAsync<Outcome>(
    `const [cmd, args, done] = arguments;
     const bridge = window.__BRISKLIST_IPC__;
     let settled = false, longest = 0, asked = 0;
     const asking = (async () => {
       while (!settled) {
         const t = performance.now();
         await bridge.invoke('cursor_pos', {});
         asked += 1;
         longest = Math.max(longest, performance.now() - t);
         await new Promise((r) => setTimeout(r, 50));
       }
     })();
     bridge.invoke(cmd, args).then(
       (v) => ({ ok: true, length: v.length, first: v.charCodeAt(0), last: v.slice(-2) }),
       (e) => ({ ok: false, error: String(e && e.message) }),
     ).then(async (outcome) => {
       settled = true;
       await asking;
       done({ ...outcome, longestWaitMs: longest, asked });
     });`,
    cmd,
    args,
  );
}

/** The peak resident memory of the program's main process, in MiB. */
function peakMiB(app: DesktopSession): number {
  const [pid] = programPids(app.home);
  const kB = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1]);
  return kB / 1024;
}

/** A local server whose GET answers with what `body` gives; PUTs are counted. */
async function startServer(body: (res: http.ServerResponse) => void) {
  const seen = { puts: 0, sentBytes: 0 };
  const server = http.createServer((req, res) => {
    if (req.method === 'PUT') seen.puts += 1;
    if (req.method !== 'GET') {
      req.resume();
      res.writeHead(201).end();
      return;
    }
    body(res);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
  const base = `http://127.0.0.1:${(server.address() as net.AddressInfo).port}/dav`;
  return { server, base, seen };
}

/** `total` bytes of 0xFF (each one U+FFFD, 6 bytes in the reply), sent in chunks as the socket drains. */
function streamInvalidBytes(res: http.ServerResponse, total: number, seen: { sentBytes: number }): void {
  const chunk = Buffer.alloc(MiB, 0xff);
  res.writeHead(200, { 'content-type': 'application/octet-stream' });
  const more = () => {
    while (seen.sentBytes < total && !res.destroyed) {
      seen.sentBytes += chunk.length;
      if (!res.write(chunk)) return void res.once('drain', more);
    }
    res.end();
  };
  more();
}

describe('large answers', () => {
  let app: DesktopSession;
  let web: Awaited<ReturnType<typeof startServer>>;
  /** What the server's next GET answers. */
  let respond: (res: http.ServerResponse) => void = (res) => res.writeHead(404).end();
  const download = () =>
    callWhileAsking(app, 'webdav_download', {
      base: web.base,
      username: 'u',
      password: 'p',
      file: 'brisklist-backup-latest.json',
    });
  beforeAll(async () => {
    web = await startServer((res) => respond(res));
    app = await startReadyDesktop();
  });
  afterAll(async () => {
    await closeDesktop(app);
    web.server.close();
  });

  // First: the peak memory below is the process's whole life.
  it('refuses a 256 MiB download on the worker, and the window answers meanwhile', async () => {
    respond = (res) => streamInvalidBytes(res, 256 * MiB, web.seen);
    const outcome = await download();
    expect(outcome).toMatchObject({ ok: false, error: tooLarge });
    expect(outcome.asked).toBeGreaterThan(0);
    expect(outcome.longestWaitMs).toBeLessThan(answerWithinMs);
    // The body was let go once it passed the cap: nothing near its whole size was held.
    expect(peakMiB(app)).toBeLessThan(1024);
  });

  it('refuses a file whose reply would pass the cap, though its bytes are fewer', async () => {
    // 60 MiB on the disk, 120 MiB as the page would get it.
    const file = path.join(app.home.root, '中文备份.json');
    writeFileSync(file, '素'.repeat((60 * MiB) / 3));
    const outcome = await callWhileAsking(app, 'backup_read_file', { path: file });
    expect(outcome).toMatchObject({ ok: false, error: tooLarge });
    expect(outcome.longestWaitMs).toBeLessThan(answerWithinMs);
  });

  it('hands an answer of just the cap to the page whole', async () => {
    // Each invalid byte is one U+FFFD, written "\ufffd": 6 bytes. With the two
    // quotes and two letters the reply is the cap to the byte.
    const invalid = (cap - 4) / 6;
    const body = Buffer.concat([Buffer.alloc(invalid, 0xff), Buffer.from('aa')]);
    respond = (res) => res.writeHead(200, { 'content-length': body.length }).end(body);
    expect(await download()).toMatchObject({ ok: true, length: invalid + 2, first: 0xfffd, last: 'aa' });
  });
});

describe('a backup the program could not read back', () => {
  let app: DesktopSession;
  let web: Awaited<ReturnType<typeof startServer>>;
  const exists = (selector: string) => app.execute<boolean>('return !!document.querySelector(arguments[0])', selector);
  const text = (selector: string) =>
    app.execute<string | null>('const el = document.querySelector(arguments[0]); return el ? el.textContent : null', selector);
  const clickButton = (label: string) =>
    app.execute<void>(
      `Array.from(document.querySelectorAll('[data-settings-dialog] button')).find((b) => b.textContent.trim() === arguments[0]).click()`,
      label,
    );

  beforeAll(async () => {
    web = await startServer((res) => res.writeHead(404).end());
    app = await startReadyDesktop();
    // Nine pictures of 7.5 MiB each: every one as the pages could store it, together past the cap.
    await runSql(app, 'execute', "INSERT INTO todos (id, list_id, title) VALUES (700, (SELECT min(id) FROM lists), '相册')");
    const picture = `data:image/jpeg;base64,${'QUJD'.repeat((7.5 * MiB) / 4)}`;
    for (let i = 0; i < 9; i += 1) {
      const insert = 'INSERT INTO images (todo_id, file_name, data, thumb) VALUES (700, ?, ?, ?)';
      await runSql(app, 'execute', insert, [`p${i}.jpg`, picture, 'data:image/jpeg;base64,QUJD']);
    }
    await waitFor('the sidebar', () => exists('[data-settings-button]'));
    await app.execute("document.querySelector('[data-settings-button]').click()");
    await waitFor('the settings', () => exists('[data-webdav="loaded"]'));
  });
  afterAll(async () => {
    await closeDesktop(app);
    web.server.close();
  });

  it('is refused before a save dialog opens or an upload is sent, with the same text', async () => {
    await clickButton('导出');
    // Refused before the dialog: one would wait for an answer that never comes.
    await waitFor('the export refused', async () => (await text('[data-toast-message]')) === `导出失败：${tooLarge}`);

    await fillInput(app, '[data-webdav-url]', web.base);
    await fillInput(app, '[data-webdav-user]', 'u');
    await clickButton('备份到云端');
    await waitFor('the upload refused', async () => (await text('[data-webdav-message]')) === `备份失败：${tooLarge}`);
    expect(web.seen.puts).toBe(0);
  });
});
