// The keyboard in every dialog and side panel of the main window, driven with real
// X keys. WebKitGTK sends Shift+Tab (the keysym ISO_Left_Tab) in a form of its own,
// so only real keys show whether the focus stays inside: Tab and Shift+Tab must walk
// round the dialog's own controls in both directions, never onto the task cards or
// the sidebar behind its backdrop. Each dialog is opened with the pointer first, and
// every stop must still show a ring and lie in sight inside its scrolling card
// (after a click WebKitGTK marks no focus moved by script as the keyboard's). An input method's Enter, which ends a composition,
// must not submit the field it was typed into.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { closeDesktop, makeHome, reloadMain, runSql, startReadyDesktop, waitFor, type DesktopSession } from './harness';
import { click, fileDisplay, focusedOn, hover, pressKeys, pressKeysSeen, typeText, type InputDisplay } from './realInput';

// A 1 x 1 PNG, for the image preview.
const dot =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let app: DesktopSession;
let display: InputDisplay;

const sql = <T>(cmd: 'select' | 'execute', query: string, values: unknown[] = []) => runSql<T>(app, cmd, query, values);

beforeAll(async () => {
  const home = makeHome();
  // GTK's own input method (compose keys, Ctrl+Shift+U for a code point), whatever
  // the machine has installed: it composes as a pinyin input method does.
  home.env.GTK_IM_MODULE = 'gtk-im-context-simple';
  app = await startReadyDesktop({ home });
  display = fileDisplay();
  await sql('execute', "INSERT INTO lists (id, name, sort_order) VALUES (700, '工作', 9)");
  await sql(
    'execute',
    `INSERT INTO todos (id, list_id, title, sort_order, deleted_at) VALUES
       (500, (SELECT min(id) FROM lists), '甲', 1, NULL),
       (501, (SELECT min(id) FROM lists), '乙', 2, NULL),
       (502, (SELECT min(id) FROM lists), '丙', 3, datetime('now', 'localtime'))`,
  );
  await sql('execute', "INSERT INTO images (todo_id, file_name, data, thumb) VALUES (500, 'dot.png', ?, ?)", [dot, dot]);
});

afterAll(async () => {
  if (app) await closeDesktop(app);
});

beforeEach(async () => {
  // Every case starts on a freshly loaded page in a full-size window.
  await app.invoke('plugin:window|set_size', { label: 'main', value: { type: 'Logical', width: 1200, height: 800 } });
  // The size reaches the page a moment later: after the narrow-window case, a page
  // loaded before it would lay itself out, and place a click, at 600 px.
  await waitFor('the page 1200 px wide', () => app.execute<boolean>('return window.innerWidth === 1200'));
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

/**
 * Numbers every element inside the container, so the walk can name the focused one;
 * null when the container is not there.
 */
const numberInside = (container: string) =>
  app.execute<number | null>(
    `const box = document.querySelector(arguments[0]);
     if (!box) return null;
     const all = box.querySelectorAll('*');
     all.forEach((el, i) => el.setAttribute('data-walk', String(i)));
     return all.length;`,
    container,
  );

/** The number of the focused element inside the container, or where the focus is instead. */
const focusedIn = (container: string) =>
  app.execute<string>(
    `const el = document.activeElement;
     const box = document.querySelector(arguments[0]);
     if (el && box && box.contains(el) && el !== box) return el.getAttribute('data-walk') ?? 'unnumbered';
     if (el === box) return 'the container itself';
     const name = el ? (el.getAttribute('title') || el.getAttribute('aria-label') || el.textContent || '').trim().slice(0, 24) : '';
     return 'outside: ' + (el ? el.tagName + ' ' + name : 'nothing');`,
    container,
  );

/**
 * What is wrong with how the focused element shows, or '' when nothing is: it must
 * show a ring (an outline or a shadow) and lie within every box that clips it.
 */
const focusShown = () =>
  app.execute<string>(
    `const el = document.activeElement;
     if (!el || el === document.body) return 'no focus';
     const style = getComputedStyle(el);
     const ring = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
     if (!ring) return 'no ring';
     const r = el.getBoundingClientRect();
     let view = { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
     for (let box = el.parentElement; box; box = box.parentElement) {
       const s = getComputedStyle(box);
       if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
       const b = box.getBoundingClientRect();
       view = { top: Math.max(view.top, b.top), left: Math.max(view.left, b.left),
                bottom: Math.min(view.bottom, b.bottom), right: Math.min(view.right, b.right) };
     }
     const out = r.top < view.top - 1 || r.bottom > view.bottom + 1 || r.left < view.left - 1 || r.right > view.right + 1;
     return out ? 'out of sight: ' + JSON.stringify({ el: [r.top, r.bottom, r.left, r.right], view }) : '';`,
  );

/**
 * Presses one chord and gives where the focus went; it must stay inside the
 * container, and show where it is (a ring, scrolled into sight).
 */
async function step(container: string, chord: string, at: number): Promise<string> {
  await pressKeysSeen(display, app, chord);
  const where = await focusedIn(container);
  expect(where, `${chord} #${at} left the dialog`).not.toMatch(/^outside/);
  expect(await focusShown(), `${chord} #${at} (element ${where}) shows where the focus is`).toBe('');
  return where;
}

/**
 * Walks the container with Tab until the focus is back on the first control it
 * reached, then back with Shift+Tab the whole way round: both walks stay inside,
 * and the backward walk meets the controls in the reverse order.
 */
async function walkRound(container: string, minStops: number): Promise<void> {
  await waitFor(`the focus in ${container}`, async () => !(await focusedIn(container)).startsWith('outside'));
  expect(await numberInside(container)).toBeGreaterThan(0);
  const forward: string[] = [];
  for (let i = 1; ; i++) {
    const where = await step(container, 'Tab', i);
    if (where === forward[0]) break;
    forward.push(where);
    expect(i, 'Tab never came back to the first control').toBeLessThan(80);
  }
  expect(forward.length).toBeGreaterThanOrEqual(minStops);
  expect(new Set(forward).size, `Tab went round in ${forward.join(' ')}`).toBe(forward.length);
  // The focus is on the first control again: Shift+Tab goes to the last, and so on back.
  const backward: string[] = [];
  for (let i = 1; i <= forward.length; i++) backward.push(await step(container, 'shift+Tab', i));
  expect(backward).toEqual([...forward.slice(1).reverse(), forward[0]]);
}

describe('Tab and Shift+Tab stay inside every dialog and side panel', () => {
  const settings = '[data-settings-dialog] > [role="dialog"]';

  it('the settings', async () => {
    await click(display, app, 'main', '[data-settings-button]');
    await walkRound(settings, 10);
  });

  it('the recycle bin', async () => {
    await click(display, app, 'main', '[data-recycle-entry]');
    await waitFor('the deleted task', () =>
      app.execute<boolean>(`return !!document.querySelector('[data-recycle-bin] button[title="恢复到原列表"]')`),
    );
    await walkRound('[data-recycle-bin]', 3);
  });

  it('the detail panel', async () => {
    await click(display, app, 'main', '[data-todo-id="501"] button[data-drag-ok]');
    await panelAtRest();
    await walkRound('[data-slide-panel]', 10);
  });

  it('the image preview over the detail panel', async () => {
    await click(display, app, 'main', '[data-todo-id="500"] button[data-drag-ok]');
    await panelAtRest();
    await click(display, app, 'main', '[data-slide-panel] button[title="查看大图"]');
    // Its one control, the close button, is the whole way round.
    await walkRound('[role="dialog"][aria-label="图片预览"]', 1);
  });

  it('the confirmation of a restore, over the settings', async () => {
    await click(display, app, 'main', '[data-settings-button]');
    await click(display, app, 'main', `${settings} [data-backup-restore]`);
    await walkRound('[data-restore-confirm] > [role="dialog"]', 2);
  });

  it('the first-run guide opened from the settings', async () => {
    await click(display, app, 'main', '[data-settings-button]');
    await click(display, app, 'main', `${settings} [data-settings-section="guide"] button`);
    await walkRound('[data-onboarding]', 5);
  });

  it('the question before a list is deleted', async () => {
    await hover(display, app, 'main', '[data-list-item="700"]');
    await click(display, app, 'main', '[data-list-item="700"] button[title="删除列表"]');
    await walkRound('[data-delete-list-dialog] > [role="dialog"]', 3);
  });

  it('the sidebar laid over a narrow window', async () => {
    await app.invoke('plugin:window|set_size', { label: 'main', value: { type: 'Logical', width: 600, height: 760 } });
    await waitFor('the collapsed sidebar', () =>
      app.execute<boolean>(`return document.querySelector('aside[data-sidebar]')?.getAttribute('data-sidebar') === 'collapsed'`),
    );
    await click(display, app, 'main', 'header button[title="展开侧栏"]');
    await walkRound('aside[data-sidebar="overlay"]', 10);
  });
});

describe("an input method's Enter ends the composition and submits nothing", () => {
  const fieldValue = (field: string) =>
    app.execute<string | null>('return document.querySelector(arguments[0])?.value ?? null', field);

  it.each([
    {
      name: 'the quick-add bar',
      opener: 'input[placeholder$="回车快速创建"]',
      field: 'input[placeholder$="回车快速创建"]',
      added: 'SELECT id FROM todos WHERE title = ?',
    },
    {
      name: 'the field of a new list',
      opener: 'aside button[title="快捷键 Ctrl+N"]',
      field: 'aside input[placeholder="列表名称，回车确认"]',
      added: 'SELECT id FROM lists WHERE name = ?',
    },
  ])('$name: the Enter ending the composition commits 中, the next one submits', async (c) => {
    await click(display, app, 'main', c.opener);
    await focusedOn(app, c.field);
    // ASCII: xdotool types a character the layout lacks by remapping a key for the
    // moment, and under load the first such character can be lost.
    typeText(display, 'new');
    await waitFor('the typed text', async () => (await fieldValue(c.field)) === 'new');
    // 中 through GTK's input method: Ctrl+Shift+U, the code point, and Enter to end it.
    await pressKeysSeen(display, app, 'ctrl+shift+u', '4', 'e', '2', 'd', 'Return');
    // A submit would have emptied (or closed) the field at once.
    expect(await fieldValue(c.field)).toBe('new中');
    expect(await sql<unknown[]>('select', c.added, ['new中'])).toEqual([]);
    pressKeys(display, 'Return');
    await waitFor('the submitted row', async () => (await sql<unknown[]>('select', c.added, ['new中'])).length === 1);
  });
});
