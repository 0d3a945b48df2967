import { autoScrollMaxPxPerFrame, autoScrollMinPxPerFrame, autoScrollZonePx } from './dragConstants';

// One loop for the whole page: only one drag runs at a time.
let autoScrollFrame: number | null = null;
let autoScrollPointerY = 0;
let autoScrollGetEl: (() => HTMLElement | null) | null = null;
let autoScrollGetMax: (() => number) | null = null;

/**
 * Step for a pointer that has entered the band by `depth` px (0 at the inner
 * boundary, the band's full depth at the edge and beyond): slow near the content,
 * fastest at the edge, so a user can creep or rush.
 */
export function autoScrollSpeed(depth: number): number {
  const r = Math.min(1, Math.max(0, depth / autoScrollZonePx));
  return autoScrollMinPxPerFrame + (autoScrollMaxPxPerFrame - autoScrollMinPxPerFrame) * r * r;
}

/** Signed scroll step for a pointer at viewport y over a scroll box spanning [top, bottom]. */
export function autoScrollStep(y: number, top: number, bottom: number): number {
  if (y < top + autoScrollZonePx) {
    return -autoScrollSpeed(Math.min(autoScrollZonePx, Math.max(0, top + autoScrollZonePx - y)));
  }
  if (y > bottom - autoScrollZonePx) {
    return autoScrollSpeed(Math.min(autoScrollZonePx, Math.max(0, y - (bottom - autoScrollZonePx))));
  }
  return 0;
}

function frame(): void {
  autoScrollFrame = null;
  const el = autoScrollGetEl?.();
  if (!el) {
    stopAutoScroll();
    return;
  }
  const rect = el.getBoundingClientRect();
  const step = autoScrollStep(autoScrollPointerY, rect.top, rect.bottom);
  if (step !== 0) {
    const max = autoScrollGetMax ? autoScrollGetMax() : Number.POSITIVE_INFINITY;
    el.scrollTop = Math.min(max, el.scrollTop + step);
  }
  // Keep ticking while the drag lasts, idle outside the bands.
  autoScrollFrame = requestAnimationFrame(frame);
}

export function startAutoScroll(getEl: () => HTMLElement | null, pointerY: number, getMax: () => number): void {
  stopAutoScroll();
  autoScrollGetEl = getEl;
  autoScrollGetMax = getMax;
  autoScrollPointerY = pointerY;
  autoScrollFrame = requestAnimationFrame(frame);
}

export function updateAutoScroll(pointerY: number): void {
  autoScrollPointerY = pointerY;
}

export function stopAutoScroll(): void {
  if (autoScrollFrame !== null) cancelAnimationFrame(autoScrollFrame);
  autoScrollFrame = null;
  autoScrollGetEl = null;
  autoScrollGetMax = null;
}
