// A click right after typing, with the real keyboard and pointer: the click must
// act on everything typed before it. WebKitGTK hands a page its key events one at a
// time, each once the page has handled the one before, while pointer events go on a
// queue of their own: on a busy page a click overtook the keys still queued, the
// create button stored a cut title and the rest of the keys landed wherever the
// click had put the focus.
//
// The page's thread is held on a key typed after the field already shows some text
// (as a loaded machine or a long render holds it), so that the keys after it wait in
// WebKit's queue when the pointer clicks.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { closeDesktop, reloadMain, runSql, startReadyDesktop, switchToPage, waitFor, type DesktopSession } from './harness';
import { click, fileDisplay, focusedOn, screenPoint, typeText, type InputDisplay, type WindowLabel } from './realInput';

let app: DesktopSession;
let display: InputDisplay;

/** The one stored text that the query finds for `head`, once there is one. */
async function storedText(query: string, head: string): Promise<string | undefined> {
  const rows = await runSql<{ text: string }[]>(app, 'select', query, [head]);
  return rows.length === 1 ? rows[0].text : undefined;
}

beforeAll(async () => {
  app = await startReadyDesktop();
  display = fileDisplay();
  await runSql(
    app,
    'execute',
    `INSERT INTO todos (id, list_id, title, sort_order) VALUES
       (500, (SELECT min(id) FROM lists), '甲', 1), (501, (SELECT min(id) FROM lists), '乙', 2)`,
  );
});

afterAll(async () => {
  if (app) await closeDesktop(app);
});

beforeEach(async () => {
  await switchToPage(app, 'main');
  await reloadMain(app);
  await waitFor('the tasks', () => app.execute<boolean>(`return !!document.querySelector('[data-todo-id="501"]')`));
});

/** Waits until the detail panel has slid in all the way: a click meant for it must not land beside it. */
const panelAtRest = () =>
  waitFor('the detail panel in place', () =>
    app.execute<boolean>(
      `const panel = document.querySelector('[data-slide-over="shown"] [data-slide-panel]');
       return !!panel && Math.abs(panel.getBoundingClientRect().right - window.innerWidth) < 1;`,
    ),
  );

const fieldValue = (field: string) =>
  app.execute<string | null>('return document.querySelector(arguments[0])?.value ?? null', field);

interface Case {
  name: string;
  window: WindowLabel;
  /** Opens the field and puts the caret in it. */
  open(): Promise<void>;
  field: string;
  /** The field's text before the test types (the caret goes to its end). */
  before?: string;
  /** What the pointer clicks right after the last key. */
  target: string;
  /** What arrived of the text that starts with `head`: the row it made, or the field itself; undefined while nothing has. */
  arrived(head: string): Promise<string | undefined>;
}

const cases: Case[] = [
  {
    name: 'the quick-add bar\'s "创建"',
    window: 'main',
    open: () => click(display, app, 'main', 'input[placeholder$="回车快速创建"]'),
    field: 'input[placeholder$="回车快速创建"]',
    target: 'button[title="创建待办"]',
    arrived: (head) => storedText('SELECT title AS text FROM todos WHERE substr(title, 1, length(?1)) = ?1', head),
  },
  {
    // The field commits when the click takes the focus away.
    name: 'the field of a new list, left by a click',
    window: 'main',
    open: () => click(display, app, 'main', 'aside button[title="快捷键 Ctrl+N"]'),
    field: 'aside input[placeholder="列表名称，回车确认"]',
    target: 'h1',
    arrived: (head) => storedText('SELECT name AS text FROM lists WHERE substr(name, 1, length(?1)) = ?1', head),
  },
  {
    name: 'the title in the detail panel, left by a click on another task',
    window: 'main',
    async open() {
      await click(display, app, 'main', '[data-todo-id="500"] button[data-drag-ok]');
      await panelAtRest();
      await click(display, app, 'main', '[data-detail-card="title"] textarea');
    },
    field: '[data-detail-card="title"] textarea',
    before: '甲',
    target: '[data-todo-id="501"] button[data-drag-ok]',
    arrived: (head) =>
      storedText("SELECT title AS text FROM todos WHERE id = 500 AND substr(title, 1, length('甲' || ?1)) = '甲' || ?1", head),
  },
  {
    name: 'the detail panel\'s new tag and its "创建"',
    window: 'main',
    async open() {
      await click(display, app, 'main', '[data-todo-id="500"] button[data-drag-ok]');
      await panelAtRest();
      await click(display, app, 'main', '[data-slide-panel] button[data-tag-add]');
      await click(display, app, 'main', '[data-tag-menu] input[placeholder="新建标签"]');
    },
    field: '[data-tag-menu] input[placeholder="新建标签"]',
    target: '[data-tag-menu] input[placeholder="新建标签"] + button',
    arrived: (head) => storedText('SELECT name AS text FROM tags WHERE substr(name, 1, length(?1)) = ?1', head),
  },
  {
    // The panel's quick input has no button: a click elsewhere in the panel must
    // not take the keys typed before it out of the input.
    name: "the quick panel's quick input, left by a click in the panel",
    window: 'drawer',
    async open() {
      await switchToPage(app, 'drawer');
      display.x('xdotool', 'key', 'ctrl+shift+l');
      await waitFor('the panel open', () =>
        app.execute<boolean>("return document.documentElement.getAttribute('data-drawer-state') === 'open'"),
      );
      await click(display, app, 'drawer', '[data-drawer-quick]');
    },
    field: '[data-drawer-quick]',
    target: '[data-drawer-body]',
    arrived: async () => (await fieldValue('[data-drawer-quick]')) ?? undefined,
  },
];

/** The next key the page gets takes its thread for a while: the keys after it queue in WebKit. */
const holdPageOnNextKey = () =>
  app.execute(
    `addEventListener('keydown', () => { const end = performance.now() + 2000; while (performance.now() < end); },
       { capture: true, once: true });`,
  );

/** Starts counting the keys let go and the clicks in the page from now. */
const keysSeenFrom = (session: DesktopSession) =>
  session.execute(
    `if (!window.__seen) {
       addEventListener('keyup', () => { window.__seen.keys += 1; }, true);
       addEventListener('click', () => { window.__seen.clicks += 1; }, true);
     }
     window.__seen = { keys: 0, clicks: 0 };`,
  );

/** The keys let go since keysSeenFrom, once the click has come too (else -1). */
const keysSeen = (session: DesktopSession) =>
  session.execute<number>('return window.__seen.clicks > 0 ? window.__seen.keys : -1');

describe('a click right after typing acts on every key typed before it', () => {
  it.each(cases)('$name', async (c) => {
    await c.open();
    await focusedOn(app, c.field);
    // Typed first and seen whole, so that the button that needs text is there and
    // the point to click is known before the page is held.
    const head = `t${Date.now() % 100000}-`;
    const before = c.before ?? '';
    typeText(display, head);
    await waitFor('the first part typed', async () => (await fieldValue(c.field)) === before + head);
    const at = await screenPoint(display, app, c.window, c.target);
    await holdPageOnNextKey();
    await keysSeenFrom(app);
    const tail = 'then-click-abcdefgh';
    typeText(display, tail);
    display.x('xdotool', 'mousemove', String(at.x), String(at.y), 'click', '1');
    // Every key let go and the click seen: whatever the keys and the click do is done
    // (the store's write of it comes a moment later).
    await waitFor('the keys and the click handled', async () => (await keysSeen(app)) >= tail.length);
    const arrived = await waitFor('what the click stored', () => c.arrived(head));
    expect(arrived).toBe(before + head + tail);
  });
});

describe('keys typed right after such a click come after it', () => {
  it('the quick-add bar: the next title starts in the emptied bar', async () => {
    const field = 'input[placeholder$="回车快速创建"]';
    await click(display, app, 'main', field);
    await focusedOn(app, field);
    typeText(display, 'first-');
    await waitFor('the first part typed', async () => (await fieldValue(field)) === 'first-');
    const at = await screenPoint(display, app, 'main', 'button[title="创建待办"]');
    await holdPageOnNextKey();
    await keysSeenFrom(app);
    // The capital comes with a Shift press that the page leaves unhandled, which
    // WebKit hands back to GTK while the click waits.
    typeText(display, 'then-Click');
    display.x('xdotool', 'mousemove', String(at.x), String(at.y), 'click', '1');
    typeText(display, 'next');
    // Ten letters, the Shift and the four after the click, all let go.
    await waitFor('the keys and the click handled', async () => (await keysSeen(app)) >= 15);
    expect(await fieldValue(field)).toBe('next');
    const stored = await waitFor('the stored title', () =>
      storedText('SELECT title AS text FROM todos WHERE substr(title, 1, length(?1)) = ?1', 'first-'),
    );
    expect(stored).toBe('first-then-Click');
  });
});
