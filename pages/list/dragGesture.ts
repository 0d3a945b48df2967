// The drag-to-reorder gesture as a state machine: press -> drag -> settle, and the
// arithmetic of where a dragged row lands. Nothing here touches the page; the hook
// (useDragReorder.ts) feeds it pointer events and carries out what it asks for.
//
//   idle ──press──> pressed ──travel / hold──> (begin asked) ──begun──> dragging
//     ^                │ release, scroll-like move                         │ drop, cancel
//     │                v                                                   v
//     └──────────── idle <────────────── settled ─────────────────── settling
//
// - A mouse press becomes a drag once the pointer has travelled `dragThresholdPx`.
//   A touch or pen press is `holding` until `longPressMs` have passed (the hook's
//   timer sends `hold-elapsed`); moving more than `touchSlopPx` first means the user
//   scrolls, and the press is dropped.
// - Beginning needs the page (the rows must be there to measure), so the machine only
//   asks for it (`begin`); the hook answers `begun` when the drag really started. A
//   press whose begin failed stays a press, and the next travel asks again.
// - While settling (the released row glides into its slot) a new press is ignored.
// - Text selection is blocked from the press to the end of the gesture.
import type { DropPosition } from '../store/types';
import { defaultRowGapPx, dragThresholdPx, touchSlopPx } from './dragConstants';

/** A pointer event's `pointerType`: "mouse", "touch" or "pen". */
export type PointerKind = string;

/** A drop commits the new order; a cancel (Escape, a lost pointer) puts the rows back. */
export type DragEnd = 'drop' | 'cancel';

export type GestureState =
  | { phase: 'idle' }
  | { phase: 'pressed'; id: number; key: number; startY: number; holding: boolean }
  | { phase: 'dragging'; id: number; key: number }
  | { phase: 'settling'; id: number };

export type GestureEvent =
  /** A press on row `id` of group `key`; `button` is the mouse button (0 = primary). */
  | { type: 'press'; id: number; key: number; y: number; pointer: PointerKind; button: number }
  /** A move seen by row `id` (the pressed row holds the pointer). */
  | { type: 'row-move'; id: number; y: number; pointer: PointerKind; buttons: number }
  /** A move anywhere in the window. */
  | { type: 'window-move'; y: number; pointer: PointerKind; buttons: number }
  | { type: 'hold-elapsed' }
  | { type: 'begun' }
  /** The pointer let go of (or was taken from) row `id`. */
  | { type: 'row-release'; id: number; end: DragEnd }
  /** The pointer let go (or was taken) anywhere in the window. */
  | { type: 'window-release'; end: DragEnd }
  | { type: 'escape' }
  /** The settle animation is over. */
  | { type: 'settled' };

export type GestureEffect =
  | { type: 'block-selection' }
  | { type: 'restore-selection' }
  | { type: 'start-hold' }
  | { type: 'cancel-hold' }
  /** Start the drag of row `id`, grabbed at `startY`; once begun, follow the pointer to `moveTo`. */
  | { type: 'begin'; id: number; key: number; startY: number; moveTo?: number }
  | { type: 'move'; y: number }
  | { type: 'end'; end: DragEnd };

export interface GestureStep {
  state: GestureState;
  effects: GestureEffect[];
}

export const idleGesture: GestureState = { phase: 'idle' };

const stay = (state: GestureState): GestureStep => ({ state, effects: [] });

/** A mouse that moves with no button held has been released somewhere we did not see. */
const releasedMouse = (pointer: PointerKind, buttons: number) => pointer === 'mouse' && buttons === 0;

/** The next state of the gesture and what the page must do for it. */
export function stepGesture(state: GestureState, event: GestureEvent): GestureStep {
  switch (event.type) {
    case 'press': {
      if (state.phase === 'dragging' || state.phase === 'settling') return stay(state);
      if (event.pointer === 'mouse' && event.button !== 0) return stay(state);
      const holding = event.pointer !== 'mouse';
      return {
        state: { phase: 'pressed', id: event.id, key: event.key, startY: event.y, holding },
        effects: holding ? [{ type: 'block-selection' }, { type: 'start-hold' }] : [{ type: 'block-selection' }],
      };
    }
    case 'row-move': {
      if (state.phase !== 'pressed') return stay(state);
      if (releasedMouse(event.pointer, event.buttons)) return { state: idleGesture, effects: [{ type: 'restore-selection' }] };
      if (event.id !== state.id) return stay(state);
      const travel = Math.abs(event.y - state.startY);
      if (state.holding) {
        if (travel <= touchSlopPx) return stay(state);
        return { state: idleGesture, effects: [{ type: 'cancel-hold' }, { type: 'restore-selection' }] };
      }
      if (travel < dragThresholdPx) return stay(state);
      return { state, effects: [{ type: 'begin', id: state.id, key: state.key, startY: state.startY, moveTo: event.y }] };
    }
    case 'hold-elapsed': {
      if (state.phase !== 'pressed' || !state.holding) return stay(state);
      return {
        state: { ...state, holding: false },
        effects: [{ type: 'begin', id: state.id, key: state.key, startY: state.startY }],
      };
    }
    case 'begun':
      if (state.phase !== 'pressed') return stay(state);
      return { state: { phase: 'dragging', id: state.id, key: state.key }, effects: [] };
    case 'window-move':
      if (state.phase !== 'dragging') return stay(state);
      if (releasedMouse(event.pointer, event.buttons)) return end(state, 'drop');
      return { state, effects: [{ type: 'move', y: event.y }] };
    case 'row-release':
      if (state.phase === 'dragging' && state.id === event.id) return end(state, event.end);
      return {
        state: state.phase === 'pressed' ? idleGesture : state,
        effects: [{ type: 'cancel-hold' }, { type: 'restore-selection' }],
      };
    case 'window-release':
      if (state.phase === 'dragging') return end(state, event.end);
      if (state.phase === 'pressed')
        return { state: idleGesture, effects: [{ type: 'cancel-hold' }, { type: 'restore-selection' }] };
      return stay(state);
    case 'escape':
      return state.phase === 'dragging' ? end(state, 'cancel') : stay(state);
    case 'settled':
      if (state.phase !== 'settling') return stay(state);
      return { state: idleGesture, effects: [{ type: 'restore-selection' }] };
  }
}

function end(state: { id: number }, how: DragEnd): GestureStep {
  return { state: { phase: 'settling', id: state.id }, effects: [{ type: 'end', end: how }] };
}

/** Tops (content coordinates: viewport y + scroll offset) and heights of rows, by id. */
export interface RowGeometry {
  tops: Map<number, number>;
  heights: Map<number, number>;
}

/** The gap between a group's rows, read between its first two; a group of one assumes the usual gap. */
export function rowGap(order: number[], { tops, heights }: RowGeometry): number {
  if (order.length < 2) return defaultRowGapPx;
  return (tops.get(order[1]) ?? 0) - ((tops.get(order[0]) ?? 0) + (heights.get(order[0]) ?? 0));
}

export function smallest(values: Map<number, number>): number {
  let min = Number.POSITIVE_INFINITY;
  for (const v of values.values()) if (v < min) min = v;
  return min;
}

export function sameOrder(a: number[], b: number[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

/**
 * Where the dragged row would land for a pointer at content y `pointer`: the
 * other rows are laid out from the group's first top with the heights and gap
 * measured when the drag began, and the dragged row goes before the first of
 * them whose middle lies below the pointer (after the last when none does).
 * Pure arithmetic, so a move never has to measure the page again.
 */
export function dropOrder(
  order: number[],
  draggedId: number,
  pointer: number,
  firstTop: number,
  heights: Map<number, number>,
  gap: number,
): number[] {
  const others = order.filter((id) => id !== draggedId);
  let slot = others.length;
  let top = firstTop;
  for (let i = 0; i < others.length; i++) {
    const height = heights.get(others[i]) ?? 0;
    if (top + height / 2 > pointer) {
      slot = i;
      break;
    }
    top += height + gap;
  }
  return [...others.slice(0, slot), draggedId, ...others.slice(slot)];
}

/** The single move that turns the start order into the dropped order, or null when nothing changed. */
export function dropCommit(
  order: number[],
  order0: number[],
  draggedId: number,
): { target: number; position: DropPosition } | null {
  if (sameOrder(order, order0)) return null;
  const i = order.indexOf(draggedId);
  if (i > 0) return { target: order[i - 1], position: 'below' };
  if (i === 0 && order.length > 1) return { target: order[1], position: 'above' };
  return null;
}
