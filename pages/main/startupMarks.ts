/**
 * Start-up milestones of the main page as standard performance marks, so the
 * developer tools, a browser test and the desktop program's start-up trace all
 * see the same moments. Marking costs nothing and changes nothing the user sees.
 */
export const startupMarks = {
  /** The page script's first piece (store, data layer, bridge) has been evaluated. */
  entry: 'brisklist:entry',
  /** The store has loaded everything: its `ready` state is set. */
  storeReady: 'brisklist:store-ready',
  /** The loaded main page's body is in the document. */
  pageShown: 'brisklist:page-shown',
  /** The first task card is in the document. */
  firstCard: 'brisklist:first-card',
} as const;

const cardSelector = '[data-todo-id]';

export function markStartup(name: string): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  if (performance.getEntriesByName(name, 'mark').length > 0) return;
  performance.mark(name);
}

/**
 * Marks the first task card as soon as one is in the document: now, if the list
 * rendered with the body, or when the list adds it later. Returns the cleanup.
 */
export function markFirstCard(): () => void {
  if (document.querySelector(cardSelector)) {
    markStartup(startupMarks.firstCard);
    return () => {};
  }
  const observer = new MutationObserver(() => {
    if (!document.querySelector(cardSelector)) return;
    markStartup(startupMarks.firstCard);
    observer.disconnect();
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return () => observer.disconnect();
}
