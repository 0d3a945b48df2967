// The bridge's channel for large texts in the real program: a long request goes
// ahead as a body and a long reply comes in parts, both whole and in the page's
// order; what is kept is for the page that made it alone, once, and a long script
// message is refused unread.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { appDb, closeDesktop, startReadyDesktop, switchToPage, type DesktopSession } from './harness';

const MiB = 1024 * 1024;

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
  });
  afterAll(async () => {
    await closeDesktop(app);
  });

  // A text of `chars` characters with every kind the channel must carry as it is:
  // ASCII, quotes and backslashes, Chinese, an emoji (a surrogate pair), controls.
  const makeText = `(chars) => { const unit = 'ab"cd\\\\素笺😀\\n\\u0001'; return unit.repeat(Math.ceil(chars / unit.length)).slice(0, chars - (chars % unit.length)); }`;

  it.each([
    ['a long request with a short reply', 2 * MiB, 'SELECT length(CAST(?1 AS BLOB)) AS n'],
    ['a long request with a long reply', 2 * MiB, 'SELECT ?1 AS v'],
    ['a short request with a long reply', 12, "SELECT printf('%.*c', 3000000, 'x') || ?1 AS v"],
  ])('carries %s whole', async (_name, chars, query) => {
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
    expect(outcome).toMatchObject({ ok: true, same: true });
  });

  it("takes a page's requests in the order it sent them, a long one among short ones", async () => {
    // Statements of one transaction run in the order the shell took them.
    const order = await app.executeAsync<number[]>(
      `const [db, done] = arguments;
       const bridge = window.__BRISKLIST_IPC__;
       (async () => {
         const tx = await bridge.invoke('plugin:sql|begin', { db });
         const insert = (v) => bridge.invoke('plugin:sql|execute', { db, tx, query: 'INSERT INTO tags (name) VALUES (?)', values: [v] });
         await Promise.all([insert('1'), insert('2'.repeat(3 * 1024 * 1024)), insert('3'), insert('4')]);
         await bridge.invoke('plugin:sql|commit', { db, tx });
         const rows = await bridge.invoke('plugin:sql|select', { db, query: "SELECT substr(name, 1, 1) AS v FROM tags WHERE name GLOB '[1-4]*' ORDER BY id", values: [] });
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

  /** A long reply's marker, as the bridge gets it for a script message of our own. */
  const keptReply = (letter: string) =>
    app.executeAsync<{ reply: string; parts: number }>(
      `const [db, letter, done] = arguments;
       window.webkit.messageHandlers.brisklist.postMessage(JSON.stringify({ cmd: 'plugin:sql|select',
         args: { db, query: "SELECT printf('%.*c', 2500000, ?) AS v", values: [letter] } })).then(done);`,
      appDb,
      letter,
    );
  /** The next part of a kept reply, asked for from the current page. */
  const askPart = (id: string) =>
    app.executeAsync<{ ok: boolean; text: string }>(
      `const [id, done] = arguments;
       window.webkit.messageHandlers.brisklist.postMessage({ reply: id }).then(
         (part) => done({ ok: true, text: part.slice(0, 12) + '…' + part.length }),
         (e) => done({ ok: false, text: e.message }));`,
      id,
    );
  const notOpen = (id: string) => ({ ok: false, text: JSON.stringify({ kind: 'Ended', message: `reply ${id} is not open` }) });

  it('hands a kept reply in parts to the page that asked, once, and to no other', async () => {
    const { reply: id, parts } = await keptReply('y');
    expect(id).toMatch(/^[0-9a-f]{32}$/);
    expect(parts).toBe(3);
    // The quick panel's page cannot take it, and asking does not use it up.
    await switchToPage(app, 'drawer');
    expect(await askPart(id)).toEqual(notOpen(id));
    await switchToPage(app, 'main');
    expect(await askPart(id)).toEqual({ ok: true, text: '[{"v":"yyyyy…1048576' });
    expect(await askPart(id)).toEqual({ ok: true, text: 'yyyyyyyyyyyy…1048576' });
    expect((await askPart(id)).text).toMatch(/^y+…\d+$/);
    expect(await askPart(id)).toEqual(notOpen(id));
    expect(await askPart('0'.repeat(32))).toEqual(notOpen('0'.repeat(32)));
  });

  it('drops what a page left behind when the page loads anew', async () => {
    const { reply: id } = await keptReply('z');
    await app.execute('location.reload()');
    await app.pageReady();
    expect(await askPart(id)).toEqual(notOpen(id));
  });
});
