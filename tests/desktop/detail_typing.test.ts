// Text typed into the detail panel and never left (the caret still in the field)
// when the main window is closed to the tray or the program quits: the page writes
// it as its window hides, and the program waits for that write before it ends.
import { afterEach, describe, expect, it } from 'vitest';
import {
  closeDesktop,
  makeHome,
  programPids,
  removeHome,
  startReadyDesktop,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';

const db = 'sqlite:brisklist.db';

let home: DesktopHome | null = null;
let apps: DesktopSession[] = [];
afterEach(async () => {
  for (const app of apps) await app.close().catch(() => undefined);
  apps = [];
  if (home) await removeHome(home);
  home = null;
});

async function sql<T>(app: DesktopSession, cmd: 'select' | 'execute', query: string): Promise<T> {
  expect(await app.invoke('plugin:sql|load', { db })).toEqual({ ok: true, value: db });
  const result = await app.invoke<T>(`plugin:sql|${cmd}`, { db, query, values: [] });
  if (!result.ok) throw new Error(result.error);
  return result.value;
}
const stored = (app: DesktopSession) =>
  sql<{ title: string; note: string }[]>(app, 'select', 'SELECT title, note FROM todos WHERE id = 500').then(([row]) => row);

/** Types into a field of the open panel as the user would, leaving the caret in it. */
const typeInto = (app: DesktopSession, card: 'title' | 'note', text: string) =>
  app.execute<void>(
    `const el = document.querySelector('[data-detail-card="' + arguments[0] + '"] textarea');
     el.focus();
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    card,
    text,
  );

describe('typing in the detail panel', () => {
  it('is written when the main window hides and when the program quits', async () => {
    home = makeHome();
    const app = await startReadyDesktop({ home });
    apps.push(app);
    await sql(
      app,
      'execute',
      "INSERT INTO todos (id, list_id, title, sort_order) VALUES (500, (SELECT min(id) FROM lists), '甲', 1)",
    );
    await app.execute('location.reload()');
    const card = '[data-todo-id] button[data-drag-ok][title="甲"]';
    await waitFor('the task', () => app.execute<boolean>('return !!document.querySelector(arguments[0])', card));
    await app.execute('document.querySelector(arguments[0]).click()', card);
    await waitFor('the panel', () => app.execute<boolean>(`return !!document.querySelector('[data-slide-over="shown"]')`));

    // Closed to the tray: the close button hides the window as this does.
    await typeInto(app, 'title', '乙');
    await typeInto(app, 'note', '关窗前');
    expect(await app.invoke('plugin:window|hide', { label: 'main' })).toEqual({ ok: true, value: null });
    await waitFor('the typed text stored', async () => {
      const row = await stored(app);
      return row.title === '乙' && row.note === '关窗前';
    });
    expect(await app.invoke('plugin:window|show', { label: 'main' })).toEqual({ ok: true, value: null });
    expect(await app.execute<string>(`return document.querySelector('[data-detail-card="note"] textarea').value`)).toBe('关窗前');

    // Quitting (a termination request takes the tray's "退出素笺" path).
    await typeInto(app, 'note', '退出前');
    const [pid] = programPids(home);
    process.kill(pid, 'SIGTERM');
    await waitFor('the program to end', () => programPids(home!).length === 0);
    await app.close().catch(() => undefined);
    apps = [];

    const again = await startReadyDesktop({ home });
    apps.push(again);
    expect(await stored(again)).toEqual({ title: '乙', note: '退出前' });
    expect(await again.execute<string | null>(`return localStorage.getItem('brisklist-detail-draft')`)).toBeNull();
    await closeDesktop(again).catch(() => undefined);
    apps = [];
    home = null;
  });
});
