// Timing of the slide-over: in after two frames (the first painted frame has the
// panel off-screen, so the transition has a start to run from), out over the
// transition's length before the content is unmounted.
export const slideDurationMs = 300;
export const slideInFrames = 2;
