// The bridge's channel for large texts in the real program: a long request goes
// ahead as a body and a long reply is fetched, both whole and in the page's order,
// while the main window goes on answering; what the channel keeps is for the page
// that made it alone, once, and a long script message is refused unread.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appDb, closeDesktop, runSql, startReadyDesktop, switchToPage, type DesktopSession } from './harness';

const MiB = 1024 * 1024;
/** The generous bound of a `cursor_pos` while a large text crosses (a frozen loop takes seconds). */
const answerWithinMs = 1000;

interface Crossing {
  ok: boolean;
  error?: string;
  kind?: string;
  same?: boolean;
  length?: number;
}

describe('the channel', () => {
  let app: DesktopSession;
  beforeAll(async () => {
    app = await startReadyDesktop();
    await runSql(app, 'execute', 'CREATE TABLE IF NOT EXISTS channel_order (n INTEGER PRIMARY KEY, v TEXT)');
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  // A text of `chars` characters with every kind the channel must carry as it is:
  // ASCII, quotes and backslashes, Chinese, an emoji (a surrogate pair), controls.
  const makeText = `(chars) => { const unit = 'ab"cd\\\\素笺😀\\n\\u0001'; return unit.repeat(Math.ceil(chars / unit.length)).slice(0, chars - (chars % unit.length)); }`;

  /**
   * Starts asking the shell for the pointer every 20 ms from the quick panel's page,
   * as its hover watch does, and gives back the function that stops it and tells
   * the longest wait. Asked from the other window: the calling page's own requests
   * wait behind its long one by design.
   */
  async function askMeanwhile(): Promise<() => Promise<{ longestWaitMs: number; asked: number }>> {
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

  it.each([
    ['a long request with a short reply', 2 * MiB, 'SELECT length(CAST(?1 AS BLOB)) AS n'],
    ['a long request with a long reply', 2 * MiB, 'SELECT ?1 AS v'],
    ['a short request with a long reply', 12, "SELECT printf('%.*c', 3000000, 'x') || ?1 AS v"],
  ])('carries %s whole while the other window is answered', async (_name, chars, query) => {
    const stop = await askMeanwhile();
    const outcome = await app.executeAsync<Crossing>(
      `const [db, query, chars, done] = arguments;
       const makeText = ${makeText};
       const text = makeText(chars);
       window.__BRISKLIST_IPC__.invoke('plugin:sql|select', { db, query, values: [text] }).then(
         (rows) => {
           const row = rows[0];
           if ('n' in row) return { ok: true, length: row.n, same: row.n === new TextEncoder().encode(text).length };
           const want = query.includes('printf') ? 'x'.repeat(3000000) + text : text;
           return { ok: true, length: row.v.length, same: row.v === want };
         },
         (e) => ({ ok: false, error: String(e && e.message), kind: e && e.kind }),
       ).then(done);`,
      appDb,
      query,
      chars,
    );
    const asking = await stop();
    expect(outcome).toMatchObject({ ok: true, same: true });
    expect(asking.asked).toBeGreaterThan(0);
    expect(asking.longestWaitMs).toBeLessThan(answerWithinMs);
  });

  it("takes a page's requests in the order it sent them, a long one among short ones", async () => {
    // Statements of one transaction run in the order the shell took them.
    const order = await app.executeAsync<number[]>(
      `const [db, done] = arguments;
       const bridge = window.__BRISKLIST_IPC__;
       (async () => {
         const tx = await bridge.invoke('plugin:sql|begin', { db });
         const insert = (v) => bridge.invoke('plugin:sql|execute', { db, tx, query: 'INSERT INTO channel_order (v) VALUES (?)', values: [v] });
         await Promise.all([insert('1'), insert('2'.repeat(3 * 1024 * 1024)), insert('3'), insert('4')]);
         await bridge.invoke('plugin:sql|commit', { db, tx });
         const rows = await bridge.invoke('plugin:sql|select', { db, query: 'SELECT substr(v, 1, 1) AS v FROM channel_order ORDER BY n', values: [] });
         done(rows.map((r) => Number(r.v)));
       })();`,
      appDb,
    );
    expect(order).toEqual([1, 2, 3, 4]);
  });

  it('refuses a long script message before reading it, and the window answers on', async () => {
    const outcome = await app.executeAsync<{ kind: string; message: string; after: number[] }>(
      `const done = arguments[0];
       window.webkit.messageHandlers.brisklist.postMessage(JSON.stringify({ cmd: 'cursor_pos', args: { pad: 'x'.repeat(64 * 1024 * 1024) } }))
         .then(() => ({ kind: 'none', message: 'answered' }), (e) => { const r = JSON.parse(e.message); return { kind: r.kind, message: r.message }; })
         .then(async (o) => done({ ...o, after: await window.__BRISKLIST_IPC__.invoke('cursor_pos', {}) }));`,
    );
    expect(outcome.kind).toBe('InvalidRequest');
    expect(outcome.message).toContain('262144');
    expect(outcome.after).toHaveLength(2);
  });

  it('hands a kept reply to the page that asked, once, and to no other', async () => {
    // The id as the bridge learns it, from a script message of our own.
    const id = await app.executeAsync<string>(
      `const [db, done] = arguments;
       window.webkit.messageHandlers.brisklist.postMessage(JSON.stringify({ cmd: 'plugin:sql|select',
         args: { db, query: "SELECT printf('%.*c', 2000000, 'y') AS v", values: [] } })).then((m) => done(m.reply));`,
      appDb,
    );
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    const fetchReply = (reply: string) =>
      app.executeAsync<{ status: number; text: string }>(
        `const [id, done] = arguments;
         fetch('/__bridge__/reply/' + id).then(async (r) => done({ status: r.status, text: (await r.text()).slice(0, 200) }));`,
        reply,
      );
    // The quick panel's page cannot take it, and asking does not use it up.
    await switchToPage(app, 'drawer');
    expect(await fetchReply(id)).toMatchObject({ status: 404 });
    await switchToPage(app, 'main');
    const first = await fetchReply(id);
    expect(first.status).toBe(200);
    expect(first.text).toMatch(/^\[\{"v":"yyy/);
    expect(await fetchReply(id)).toMatchObject({ status: 404 });
    expect(JSON.parse((await fetchReply('0'.repeat(32))).text)).toEqual({
      kind: 'Ended',
      message: `reply ${'0'.repeat(32)} is not open`,
    });
  });

  it('drops what a page left behind when the page loads anew', async () => {
    const id = await app.executeAsync<string>(
      `const [db, done] = arguments;
       window.webkit.messageHandlers.brisklist.postMessage(JSON.stringify({ cmd: 'plugin:sql|select',
         args: { db, query: "SELECT printf('%.*c', 2000000, 'z') AS v", values: [] } })).then((m) => done(m.reply));`,
      appDb,
    );
    await app.execute('location.reload()');
    await app.pageReady();
    const after = await app.executeAsync<number>(
      `const [id, done] = arguments; fetch('/__bridge__/reply/' + id).then((r) => done(r.status));`,
      id,
    );
    expect(after).toBe(404);
  });
});
