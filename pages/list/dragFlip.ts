import { dragEasing, flipDurationMs } from './dragConstants';

type ElementTest = (el: HTMLElement) => boolean;

// Grows for the page's life, so a late cleanup can tell whether a newer
// animation of the same row has taken over.
let flipCounter = 0;
/** The transition is cleared this long after it should have ended, so a late frame still finishes it. */
const transitionCleanupSlackMs = 60;

function rowsUnder(root: HTMLElement, selector: string): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(selector)).filter((el) => el.hasAttribute('data-todo-id'));
}

/** Bounding rectangles of the rows under `root`, keyed by their "data-todo-id". */
export function measureRows(root: HTMLElement | null, selector: string, skip?: ElementTest): Map<string, DOMRect> {
  const rects = new Map<string, DOMRect>();
  if (!root) return rects;
  for (const el of rowsUnder(root, selector)) {
    if (skip?.(el)) continue;
    rects.set(el.getAttribute('data-todo-id') ?? '', el.getBoundingClientRect());
  }
  return rects;
}

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export interface FlipOptions {
  duration?: number;
  easing?: string;
  exclude?: ElementTest;
}

/** Slides each row from where it was measured to where it stands now. */
export function playFlip(
  root: HTMLElement | null,
  selector: string,
  before: Map<string, DOMRect>,
  { duration = flipDurationMs, easing = dragEasing, exclude }: FlipOptions = {},
): void {
  if (!root || before.size === 0 || prefersReducedMotion()) return;
  const rows = rowsUnder(root, selector).filter((el) => !exclude?.(el) && before.has(el.getAttribute('data-todo-id') ?? ''));
  // Drop any animation still in flight first, so "now" is the row's real slot.
  const interrupted = rows.filter((el) => el.style.transform !== '');
  for (const el of interrupted) {
    el.style.transition = 'none';
    el.style.transform = '';
  }
  const moves: Array<[HTMLElement, number]> = [];
  for (const el of rows) {
    const first = before.get(el.getAttribute('data-todo-id') ?? '');
    if (!first) continue;
    const delta = first.top - el.getBoundingClientRect().top;
    if (Math.abs(delta) >= 1) moves.push([el, delta]);
    else if (interrupted.includes(el)) el.style.transition = '';
  }
  for (const [el, delta] of moves) {
    const token = String(++flipCounter);
    el.dataset.flipToken = token;
    el.style.transition = 'none';
    el.style.transform = `translateY(${delta}px)`;
    // Reading layout commits the inverted position before the transition starts.
    void el.offsetHeight;
    requestAnimationFrame(() => {
      el.style.transition = `transform ${duration}ms ${easing}`;
      el.style.transform = '';
    });
    window.setTimeout(() => {
      if (el.dataset.flipToken === token) el.style.transition = '';
    }, duration + transitionCleanupSlackMs);
  }
}
