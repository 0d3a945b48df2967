// Geometry and timing of the docked quick panel. Lengths are page pixels; the
// layout multiplies them by the monitor's scale factor to get physical pixels.

/** Width of the open panel's window. */
export const drawerWidth = 360;
/** Part of the window left on screen when collapsed: the strip with its handle. */
export const stripWidth = 3;
/** Width of the hover zone inside the work area's right edge. */
export const hotZoneWidth = 3;
/** Half height of the hover zone around the window's vertical centre (also the strip's reach). */
export const hotZoneHalfHeight = 22;
/** Window height as a share of the work area's height. */
export const heightRatio = 0.7;

/** Duration of the opening slide. */
export const expandMs = 180;
/** Duration of the closing slide. */
export const collapseMs = 150;
/** One animation tick: one window move per tick. */
export const frameMs = 16;
/** Period of the hover poll (the native watch's kHoverPollMs) and of the auto-collapse poll. */
export const hoverPollMs = 250;
/** Consecutive auto-collapse passes with the cursor outside that close a hover opening. */
export const outsidePollsToCollapse = 2;
/** Period of the test for a full-screen program in front (asked by the native watch, kFullscreenPollMs). */
export const fullscreenPollMs = 900;

/** Rows shown at most per view of the panel. */
export const drawerLimits = { today: 8, recent: 5, overdue: 50, list: 30 } as const;
