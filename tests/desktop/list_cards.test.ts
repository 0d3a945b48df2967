// A task card the list shows is what a person clicks. The windowed list renders its
// rows again on every re-read (after the start, after a write, after the other
// window's change); a card element replaced meanwhile would swallow a click aimed
// at it. Watched from the moment the card is found after a start, through a real
// click on it, a reload on a change from elsewhere and a quick add with its re-reads.
import { afterEach, describe, expect, it } from 'vitest';
import {
  makeHome,
  removeHome,
  runSql as sql,
  startReadyDesktop,
  waitFor,
  type DesktopHome,
  type DesktopSession,
} from './harness';
import { click, fileDisplay, focusedOn, pressKeys, typeText } from './realInput';

let home: DesktopHome | null = null;
let app: DesktopSession | null = null;
afterEach(async () => {
  await app?.close().catch(() => undefined);
  app = null;
  if (home) await removeHome(home);
  home = null;
});

const cardTitle = (id: number) => `[data-todo-id="${id}"] button[data-card-title]`;

/** Keeps the cards of these tasks as found now, and notes every removal of one of them from the page. */
const watchCards = `
  const cards = arguments[0].map((id) => document.querySelector('[data-todo-id="' + id + '"]'));
  if (cards.some((card) => !card)) return false;
  window.__cards = cards;
  window.__cardRemovals = [];
  new MutationObserver((records) => {
    for (const record of records)
      for (const node of record.removedNodes)
        for (const card of cards)
          if (node === card || (node.nodeType === 1 && node.contains(card)))
            window.__cardRemovals.push(card.getAttribute('data-todo-id'));
  }).observe(document.body, { childList: true, subtree: true });
  return true;`;

/** Whether each watched card is still the element the page shows for its task, and what was removed. */
const watchedCards = `
  return {
    same: window.__cards.map((card) => card.isConnected &&
      document.querySelector('[data-todo-id="' + card.getAttribute('data-todo-id') + '"]') === card),
    removed: window.__cardRemovals,
  };`;

const titled = (title: string) =>
  `[...document.querySelectorAll('[data-card-title]')].some((el) => el.textContent === ${JSON.stringify(title)})`;

describe('a task card shown after a start', () => {
  it('stays the same element through the re-reads after the start, a change from elsewhere and a write', async () => {
    const display = fileDisplay();
    home = makeHome();
    const first = await startReadyDesktop({ home });
    app = first;
    // Overdue and never announced: the start's reminder scan stamps it and reads the tasks again.
    await sql(
      first,
      'execute',
      `INSERT INTO todos (id, list_id, title, sort_order, due_at) VALUES
         (500, (SELECT min(id) FROM lists), 'overdue card', 3, '2020-01-01 09:00:00'),
         (501, (SELECT min(id) FROM lists), 'plain card', 2, NULL),
         (502, (SELECT min(id) FROM lists), 'deleted elsewhere', 1, NULL)`,
    );
    await first.close();
    app = null;

    const again = await startReadyDesktop({ home });
    app = again;
    await waitFor('the cards', () => again.execute<boolean>(watchCards, [500, 501]));

    // A click at once lands on the card: its task opens.
    await click(display, again, 'main', cardTitle(500));
    await waitFor('the task opened', () =>
      again.execute<boolean>(`return !!document.querySelector('[data-slide-over="shown"] [data-detail-panel="500"]')`),
    );
    await click(display, again, 'main', '[data-slide-backdrop]');
    await waitFor('the panel closed', () => again.execute<boolean>(`return !document.querySelector('[data-slide-over]')`));
    await waitFor('the start scan', async () => {
      const [row] = await sql<{ notified_at: string | null }[]>(again, 'select', 'SELECT notified_at FROM todos WHERE id = 500');
      return row.notified_at !== null;
    });

    // A change made elsewhere: the page reloads everything on the change event.
    await sql(again, 'execute', `UPDATE todos SET title = 'renamed elsewhere' WHERE id = 501`);
    expect(await again.invoke('plugin:event|emit', { event: 'brisklist:data-changed', payload: null })).toEqual({
      ok: true,
      value: null,
    });
    await waitFor('the change shown', () => again.execute<boolean>(`return ${titled('renamed elsewhere')}`));

    // A write: the added task shows from the write's own row, then the add's re-read
    // drops the task deleted behind the page's back, and the reload on the page's
    // own change event counts it in the bin.
    await sql(again, 'execute', `UPDATE todos SET deleted_at = datetime('now', 'localtime') WHERE id = 502`);
    await click(display, again, 'main', '[data-quick-add] input');
    await focusedOn(again, '[data-quick-add] input');
    typeText(display, 'added');
    pressKeys(display, 'Return');
    await waitFor('the add and its re-reads', () =>
      again.execute<boolean>(
        `return ${titled('added')} && !${titled('deleted elsewhere')} &&
           document.querySelector('[data-recycle-entry] [data-count-badge]')?.textContent === '1'`,
      ),
    );

    expect(await again.execute(watchedCards)).toEqual({ same: [true, true], removed: [] });
  });
});
