// Feel of the drag-to-reorder gesture. Tuned together: change one, check the others.

/** Vertical mouse travel before a press becomes a drag. */
export const dragThresholdPx = 4;
/** Hold time before a touch or pen press becomes a drag. */
export const longPressMs = 180;
/** Vertical travel that turns a touch or pen press into a scroll instead. */
export const touchSlopPx = 10;
export const dragEasing = 'cubic-bezier(0.2, 0, 0, 1)';
/** How long a displaced row takes to reach its new place. */
export const flipDurationMs = 180;
/** How long the released row takes to glide into its slot. */
export const settleAnimationMs = 160;
/** From release to the end of the drag; clicks are swallowed meanwhile. */
export const settleDelayMs = 200;
/** Depth of the auto-scroll band inside the scroll element's top and bottom edges. */
export const autoScrollZonePx = 56;
/** Bounds of the auto-scroll step, in px per animation frame. */
export const autoScrollMinPxPerFrame = 2.5;
export const autoScrollMaxPxPerFrame = 12;
/** Gap between rows assumed when a group has a single row. */
export const defaultRowGapPx = 6;
