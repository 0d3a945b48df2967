// Drag to reorder: one engine per group of rows (the task list's cards per list,
// a card's subtask rows).
//
// Design
// - A gesture goes press -> drag -> settle; the state machine in dragGesture.ts says
//   when (travel, long press, release, Escape) and this hook does the page's part:
//   it measures, moves rows, commits and animates. The drag's geometry (`session`)
//   lives from the drag's start to the end of its settle phase, which glides the row
//   into its slot and swallows the click that the release would otherwise send to
//   whatever lies under the pointer.
// - Nothing is written while dragging. The caller renders `preview.order` and gets a
//   single `commit(dragged, target, position)` on drop, which the store turns into
//   one database write; a cancel or an unchanged order commits nothing.
// - Geometry is measured once, when the drag begins (each row's top and height, the
//   gap between rows). Every move then computes the new order by arithmetic
//   (`dropOrder`) instead of measuring the page again, so a move costs no layout.
//   Positions are kept in content coordinates (plus the scroll offset), so scrolling
//   mid-drag, by hand or by the edge auto-scroll, keeps the row under the pointer.
// - A windowed list has most of its rows out of the page. Its owner then passes
//   `measure`, which gives every row's place from the list's own bookkeeping
//   (measured sizes, estimates for rows never shown). Those places firm up while the
//   drag scrolls new rows in, so with `measure` the heights are read again on every
//   move (arithmetic, no layout) and the dragged row, which the owner keeps mounted,
//   is re-based on its real place before each move.
// - The dragged row follows the pointer by a transform; the other rows really move
//   in the DOM when the preview order changes, and FLIP (`dragFlip`) animates them
//   from where they were. The layout effect re-bases the dragged row after each
//   such re-render, since its untransformed place has changed.
// - Row handlers are created once per row and only touch refs and state setters, so
//   re-renders during a drag never detach them; window listeners live exactly as
//   long as a session, and unmounting mid-drag removes them and restores text
//   selection.
// - WebKitGTK needs the prefixed user-select to stop text selection while dragging,
//   and a touch drag needs a non-passive touchmove listener installed up front,
//   since the engine decides at touchstart whether it may pan the page.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { startAutoScroll, stopAutoScroll, updateAutoScroll } from './autoScroll';
import { dragEasing, flipDurationMs, longPressMs, settleAnimationMs, settleDelayMs } from './dragConstants';
import { listenWhileDragging, measureInPage, rowElement, scrollTopOf, setTextSelection } from './dragDom';
import { measureRows, playFlip } from './dragFlip';
import {
  dropCommit,
  dropOrder,
  idleGesture,
  rowGap,
  sameOrder,
  smallest,
  stepGesture,
  type DragEnd,
  type GestureEffect,
  type GestureEvent,
  type GestureState,
  type RowGeometry,
} from './dragGesture';
import type { DropPosition } from '../store/types';
import { useLatest } from '../ui/useLatest';
import { pressedKey } from '../ui/keys';

export interface DragReorderOptions {
  /** Matches the caller's rows; each row also carries "data-todo-id". */
  selector: string;
  getRoot: () => HTMLElement | null;
  getScrollEl: () => HTMLElement | null;
  /** Ids of a group's rows in display order, or null for an unknown group. */
  getOrder: (key: number) => number[] | null;
  commit: (draggedId: number, targetId: number, position: DropPosition) => void;
  /** A press inside an element matching this never starts a drag. */
  excludeSelector?: string;
  /**
   * Where the rows of `order` stand, in content coordinates, for a list that does not
   * keep all its rows in the page; null when the order is unknown. Without it every
   * row is measured in the page when the drag begins.
   */
  measure?: (order: number[]) => RowGeometry | null;
}

export type { RowGeometry } from './dragGesture';

export interface DragPreview {
  key: number;
  order: number[];
}

export interface RowDragProps {
  onPointerDown: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerMove: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerUp: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerCancel: (e: ReactPointerEvent<HTMLElement>) => void;
}

interface DragSession {
  id: number;
  key: number;
  order: number[];
  order0: number[];
  grabDy: number;
  baseContentTop: number;
  scrollEl: HTMLElement | null;
  tops0: Map<number, number>;
  heights: Map<number, number>;
  gap: number;
  firstTop: number;
  lastClientY: number;
  lastDy: number;
  detach: () => void;
}

/** Controls keep their own clicks; only buttons marked "data-drag-ok" may start a drag. */
const pressIgnoredSelector = 'button:not([data-drag-ok]), input, textarea, select, a';

/**
 * Pointer-driven reordering of one group of rows at a time. Nothing is written
 * while dragging; the caller renders `preview.order` and gets one `commit` on drop.
 */
export function useDragReorder(options: DragReorderOptions) {
  const opts = useLatest(options);

  const [dragId, setDragId] = useState<number | null>(null);
  const [preview, setPreview] = useState<DragPreview | null>(null);
  const [layoutPass, setLayoutPass] = useState(0);

  const gesture = useRef<GestureState>(idleGesture);
  const session = useRef<DragSession | null>(null);
  const longPressTimer = useRef<number | null>(null);
  const settleTimer = useRef<number | null>(null);
  const settleTarget = useRef<number | null>(null);
  const measured = useRef<Map<string, DOMRect>>(new Map());
  const flipPending = useRef(false);

  const clearLongPress = () => {
    if (longPressTimer.current !== null) window.clearTimeout(longPressTimer.current);
    longPressTimer.current = null;
  };

  const measureOthers = (s: DragSession) => {
    const o = opts.current;
    measured.current = measureRows(o.getRoot(), o.selector, (el) => el.getAttribute('data-todo-id') === String(s.id));
    flipPending.current = true;
  };

  const dragging = () => gesture.current.phase === 'dragging';

  /** Feeds one event to the gesture and carries out what it asks for. */
  const dispatch = (event: GestureEvent): GestureState => {
    const step = stepGesture(gesture.current, event);
    gesture.current = step.state;
    for (const effect of step.effects) perform(effect);
    return step.state;
  };

  const perform = (effect: GestureEffect) => {
    switch (effect.type) {
      case 'block-selection':
        return setTextSelection(false);
      case 'restore-selection':
        return setTextSelection(true);
      case 'start-hold':
        clearLongPress();
        longPressTimer.current = window.setTimeout(() => {
          longPressTimer.current = null;
          dispatch({ type: 'hold-elapsed' });
        }, longPressMs);
        return;
      case 'cancel-hold':
        return clearLongPress();
      case 'begin':
        if (!beginDrag(effect.id, effect.key, effect.startY)) return;
        dispatch({ type: 'begun' });
        if (effect.moveTo !== undefined) moveDrag(effect.moveTo);
        return;
      case 'move':
        return moveDrag(effect.y);
      case 'end':
        return endDrag(effect.end);
    }
  };

  const moveDrag = (y: number) => {
    const s = session.current;
    if (!s || !dragging()) return;
    const o = opts.current;
    s.lastClientY = y;
    const st = scrollTopOf(s.scrollEl);
    const row = rowElement(o.selector, s.id);
    if (o.measure) {
      // Rows scrolled in since the last move may have replaced estimated heights
      // with real ones, moving everything below them.
      const geometry = o.measure(s.order);
      if (geometry) {
        s.heights = geometry.heights;
        s.firstTop = smallest(geometry.tops);
      }
      if (row) s.baseContentTop = row.getBoundingClientRect().top - s.lastDy + st;
    }
    const dy = y - s.grabDy - s.baseContentTop + st;
    s.lastDy = dy;
    if (row) {
      row.style.transition = 'none';
      row.style.transform = `translateY(${dy}px)`;
    }
    updateAutoScroll(y);
    const next = dropOrder(s.order, s.id, y + st, s.firstTop, s.heights, s.gap);
    if (!sameOrder(next, s.order)) {
      measureOthers(s);
      s.order = next;
      setPreview({ key: s.key, order: next });
    }
  };

  const endDrag = (end: DragEnd) => {
    const s = session.current;
    if (!s) return;
    stopAutoScroll();
    if (end === 'drop') {
      const move = dropCommit(s.order, s.order0, s.id);
      if (move) opts.current.commit(s.id, move.target, move.position);
    } else if (!sameOrder(s.order, s.order0)) {
      measureOthers(s);
      s.order = [...s.order0];
      setPreview({ key: s.key, order: [...s.order0] });
    }
    settleTarget.current = s.id;
    setLayoutPass((n) => n + 1);
    settleTimer.current = window.setTimeout(() => {
      settleTimer.current = null;
      const row = rowElement(opts.current.selector, s.id);
      if (row) {
        row.style.transition = '';
        row.style.transform = '';
      }
      s.detach();
      if (session.current === s) session.current = null;
      setDragId(null);
      setPreview(null);
      dispatch({ type: 'settled' });
    }, settleDelayMs);
  };

  const beginDrag = (id: number, key: number, startY: number): boolean => {
    const o = opts.current;
    const order = o.getOrder(key);
    const scrollEl = o.getScrollEl();
    const row = rowElement(o.selector, id);
    if (!order || order.length === 0 || !row) return false;
    const st = scrollTopOf(scrollEl);
    const geometry = o.measure ? o.measure(order) : measureInPage(o.selector, order, st);
    if (!geometry) return false;
    const { tops: tops0, heights } = geometry;
    const gap = rowGap(order, geometry);
    clearLongPress();

    const onScroll = () => {
      const s = session.current;
      if (s && dragging()) moveDrag(s.lastClientY);
    };
    const onKey = (e: KeyboardEvent) => {
      if (pressedKey(e) === 'Escape') dispatch({ type: 'escape' });
    };
    const onMove = (e: PointerEvent) =>
      dispatch({ type: 'window-move', y: e.clientY, pointer: e.pointerType, buttons: e.buttons });
    const detach = listenWhileDragging(scrollEl, { onScroll, onKey, onMove });

    // The pressed row is in the page, so its real place beats any bookkeeping.
    const rowTop = row.getBoundingClientRect().top;
    const baseContentTop = rowTop + st;
    session.current = {
      id,
      key,
      order: [...order],
      order0: [...order],
      grabDy: startY - rowTop,
      baseContentTop,
      scrollEl,
      tops0,
      heights,
      gap,
      firstTop: smallest(tops0),
      lastClientY: startY,
      lastDy: 0,
      detach,
    };
    setDragId(id);
    setPreview({ key, order: [...order] });
    const maxScroll = scrollEl ? scrollEl.scrollHeight - scrollEl.clientHeight : Number.POSITIVE_INFINITY;
    startAutoScroll(
      () => opts.current.getScrollEl(),
      startY,
      () => maxScroll,
    );
    return true;
  };

  useLayoutEffect(() => {
    const o = opts.current;
    const s = session.current;
    if (flipPending.current) {
      flipPending.current = false;
      playFlip(o.getRoot(), o.selector, measured.current, {
        duration: flipDurationMs,
        exclude: (el) => s !== null && el.getAttribute('data-todo-id') === String(s.id),
      });
    }
    if (s && dragging()) {
      const row = rowElement(o.selector, s.id);
      if (row) {
        const st = scrollTopOf(s.scrollEl);
        s.baseContentTop = row.getBoundingClientRect().top - s.lastDy + st;
        const dy = s.lastClientY - s.grabDy - s.baseContentTop + st;
        if (dy !== s.lastDy) {
          row.style.transition = 'none';
          row.style.transform = `translateY(${dy}px)`;
          s.lastDy = dy;
        }
      }
    }
    if (settleTarget.current !== null) {
      const row = rowElement(o.selector, settleTarget.current);
      settleTarget.current = null;
      if (row) {
        row.style.transition = `transform ${settleAnimationMs}ms ${dragEasing}`;
        row.style.transform = 'translateY(0)';
      }
    }
  }, [preview, dragId, layoutPass, opts]);

  // A press or a drag released or cancelled anywhere in the window.
  useEffect(() => {
    const up = () => dispatch({ type: 'window-release', end: 'drop' });
    const cancel = () => dispatch({ type: 'window-release', end: 'cancel' });
    // A touch drag must not turn into a page pan, which would cancel the pointer.
    // The listener has to be in place (and blocking) before the touch starts:
    // the browser decides at touchstart whether it may scroll on its own.
    const holdPan = (e: TouchEvent) => {
      if (dragging() && e.cancelable) e.preventDefault();
    };
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('touchmove', holdPan, { passive: false });
    return () => {
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('touchmove', holdPan);
      clearLongPress();
      if (settleTimer.current !== null) window.clearTimeout(settleTimer.current);
      const s = session.current;
      if (s) {
        s.detach();
        stopAutoScroll();
        session.current = null;
      }
      if (gesture.current.phase !== 'idle') setTextSelection(true);
      gesture.current = idleGesture;
    };
    // Mount and unmount only: the handlers touch refs and state setters alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- see above
  }, []);

  const rowPropsMade = useRef(new Map<string, RowDragProps>());
  const createRowDragProps = useCallback((id: number, key: number): RowDragProps => {
    return {
      onPointerDown: (e) => {
        const target = e.target as Element;
        if (target.closest(pressIgnoredSelector)) return;
        const exclude = opts.current.excludeSelector;
        if (exclude && target.closest(exclude)) return;
        const before = gesture.current;
        const after = dispatch({ type: 'press', id, key, y: e.clientY, pointer: e.pointerType, button: e.button });
        if (after === before) return;
        try {
          target.setPointerCapture(e.pointerId);
        } catch {
          // Capture is a nicety; the window listeners still see the pointer.
        }
      },
      onPointerMove: (e) => {
        dispatch({ type: 'row-move', id, y: e.clientY, pointer: e.pointerType, buttons: e.buttons });
      },
      onPointerUp: () => dispatch({ type: 'row-release', id, end: 'drop' }),
      onPointerCancel: () => dispatch({ type: 'row-release', id, end: 'cancel' }),
    };
    // The handlers only touch refs and state setters, so one set per row id and key is enough.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- see above
  }, []);
  // The same handlers for the same row on every render, so a memoized row need not re-render.
  const makeRowDragProps = useCallback(
    (id: number, key: number): RowDragProps => {
      const name = `${id}:${key}`;
      let props = rowPropsMade.current.get(name);
      if (!props) {
        props = createRowDragProps(id, key);
        rowPropsMade.current.set(name, props);
      }
      return props;
    },
    [createRowDragProps],
  );

  return { dragId, preview, makeRowDragProps };
}

export type DragReorder = ReturnType<typeof useDragReorder>;

/** The rows of group `key`, in the preview's order while a drag previews that group; ids not among the rows are skipped. */
export function inPreviewOrder<T extends { id: number }>(rows: T[], preview: DragPreview | null, key: number): T[] {
  if (preview?.key !== key) return rows;
  const byId = new Map(rows.map((r) => [r.id, r]));
  return preview.order.map((id) => byId.get(id)).filter((r): r is T => r !== undefined);
}
