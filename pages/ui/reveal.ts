// Bringing an element into sight inside the boxes that scroll around it, and only
// those: Element.scrollIntoView and focus()'s own scrolling also shift boxes that
// clip without scrolling (overflow hidden), and a panel still sliding in, whose
// clipping parents they would move, would then stand off its place.

/** Gap kept between the element and the edge of a box it is scrolled into. */
const revealMargin = 8;

function scrolls(box: HTMLElement): boolean {
  const overflow = getComputedStyle(box).overflowY;
  return (overflow === 'auto' || overflow === 'scroll') && box.scrollHeight > box.clientHeight;
}

/**
 * Scrolls each scrolling box from `el`'s parent up to `last` (inclusive; the whole
 * way up without one) just enough to show `el`; one taller than a box shows its top.
 */
export function revealInside(el: HTMLElement, last?: HTMLElement): void {
  for (let box = el.parentElement; box; box = box.parentElement) {
    if (scrolls(box)) {
      const item = el.getBoundingClientRect();
      const view = box.getBoundingClientRect();
      const above = view.top + revealMargin - item.top;
      const below = item.bottom - (view.bottom - revealMargin);
      if (above > 0) box.scrollTop -= above;
      else if (below > 0) box.scrollTop += Math.min(below, -above);
    }
    if (box === last) break;
  }
}
