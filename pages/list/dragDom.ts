// The page side of a drag: finding and measuring rows, text selection, and the
// window listeners that live exactly as long as a drag.
import type { RowGeometry } from './dragGesture';

export function rowElement(selector: string, id: number): HTMLElement | null {
  return document.querySelector<HTMLElement>(`${selector}[data-todo-id="${CSS.escape(String(id))}"]`);
}

export function scrollTopOf(el: HTMLElement | null): number {
  return el ? el.scrollTop : 0;
}

// WebKitGTK only honours the prefixed property, so both are switched.
export function setTextSelection(enabled: boolean): void {
  const style = document.body.style as CSSStyleDeclaration & { webkitUserSelect: string };
  style.userSelect = enabled ? '' : 'none';
  style.webkitUserSelect = enabled ? '' : 'none';
}

/** Every row of `order` measured in the page; null when one of them is not there. */
export function measureInPage(selector: string, order: number[], scrollTop: number): RowGeometry | null {
  const tops = new Map<number, number>();
  const heights = new Map<number, number>();
  for (const id of order) {
    const el = rowElement(selector, id);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    tops.set(id, r.top + scrollTop);
    heights.set(id, r.height);
  }
  return { tops, heights };
}

export interface DragListeners {
  /** The scroll element scrolled (by hand or by the edge auto-scroll). */
  onScroll(): void;
  onKey(e: KeyboardEvent): void;
  onMove(e: PointerEvent): void;
}

/**
 * Attaches the drag's listeners and gives the function that removes them. Clicks
 * and context menus are swallowed for the whole drag and its settle phase: a right
 * click (or a touch hold) must not open a row's menu, since the row under the
 * pointer is whatever the drag moved there and a menu opened now would outlive the
 * drop; the release's click must not reach whatever lies under the pointer.
 */
export function listenWhileDragging(scrollEl: HTMLElement | null, { onScroll, onKey, onMove }: DragListeners): () => void {
  const swallow = (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
  };
  scrollEl?.addEventListener('scroll', onScroll, { passive: true });
  window.addEventListener('keydown', onKey);
  window.addEventListener('click', swallow, true);
  window.addEventListener('contextmenu', swallow, true);
  window.addEventListener('pointermove', onMove);
  return () => {
    scrollEl?.removeEventListener('scroll', onScroll);
    window.removeEventListener('keydown', onKey);
    window.removeEventListener('click', swallow, true);
    window.removeEventListener('contextmenu', swallow, true);
    window.removeEventListener('pointermove', onMove);
  };
}
