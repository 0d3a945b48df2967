// A click handler for buttons whose action moves the rows around them.
//
// Completing a task removes its card (or rolls a repeating task over to a new one), so
// the card below slides up under a pointer that has not moved. A second click then
// lands on a task the user never pointed at: a double click on one circle would
// complete two tasks. Two rules keep a click on what the user aimed at:
// - the second click of a double click (`detail > 1`) never acts; keyboard clicks
//   (`detail` 0) and single clicks do;
// - for a short moment after the button moved under a resting pointer, clicks are
//   ignored. The button's place is compared after every render, both in the window and
//   in the coordinates of its scroll container, and only a change in both counts:
//   scrolling alone moves it in the window only, and a windowed list that corrects the
//   scroll offset for rows above that it has just measured moves it in the content
//   only; neither slides the button under the pointer. Places taken before the button
//   was first painted do not count either (the user has not seen it yet). Moving the
//   pointer over the button ends the moment at once.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from 'react';
import { useLatest } from './useLatest';

/** How long a button that slid under a resting pointer ignores clicks: a double click's span. */
export const movedUnderPointerGuardMs = 500;

interface Place {
  /** In the window. */
  x: number;
  y: number;
  /** In the scroll container's content. */
  cx: number;
  cy: number;
}

function placeOf(el: HTMLElement): Place {
  const r = el.getBoundingClientRect();
  const scroller = el.closest<HTMLElement>('[data-main-scroll]');
  if (!scroller) return { x: r.left, y: r.top, cx: r.left, cy: r.top };
  const s = scroller.getBoundingClientRect();
  return { x: r.left, y: r.top, cx: r.left - s.left + scroller.scrollLeft, cy: r.top - s.top + scroller.scrollTop };
}

function movedUnderPointer(before: Place, now: Place): boolean {
  const inWindow = before.x !== now.x || before.y !== now.y;
  const inContent = before.cx !== now.cx || before.cy !== now.cy;
  return inWindow && inContent;
}

export interface SteadyClickProps<T extends HTMLElement> {
  ref: RefObject<T>;
  onClick: (e: ReactMouseEvent<T>) => void;
  onPointerMove: (e: ReactPointerEvent<T>) => void;
}

// The buttons' place checks. A memoized row is not re-rendered when the rows around it
// move it, so the list that moves rows asks every button to look again (recheckPlaces).
const placeChecks = new Set<() => void>();

/** Has every mounted steady button compare its place now; the owner of moving rows calls it after each render. */
export function recheckPlaces(): void {
  for (const check of placeChecks) check();
}

export function useSteadyClick<T extends HTMLElement>(action: () => void): SteadyClickProps<T> {
  const ref = useRef<T>(null);
  const place = useRef<Place | null>(null);
  const movedAt = useRef(Number.NEGATIVE_INFINITY);

  const painted = useRef(false);

  const checkPlace = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const now = placeOf(el);
    const before = place.current;
    if (before && painted.current && movedUnderPointer(before, now)) movedAt.current = performance.now();
    place.current = now;
  }, []);

  useLayoutEffect(checkPlace);

  useLayoutEffect(() => {
    placeChecks.add(checkPlace);
    return () => {
      placeChecks.delete(checkPlace);
    };
  }, [checkPlace]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      painted.current = true;
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  // Engines send zero-length moves of their own when the layout changes under the
  // pointer; only a real move of the pointer counts as the user aiming again.
  const onPointerMove = useCallback((e: ReactPointerEvent<T>) => {
    if (e.movementX !== 0 || e.movementY !== 0) movedAt.current = Number.NEGATIVE_INFINITY;
  }, []);

  const actionRef = useLatest(action);
  const onClick = useCallback(
    (e: ReactMouseEvent<T>) => {
      if (e.detail > 1) return;
      if (performance.now() - movedAt.current < movedUnderPointerGuardMs) return;
      actionRef.current();
    },
    [actionRef],
  );

  return { ref, onClick, onPointerMove };
}
