// Time limits and worker counts shared by the test suites.
//
// The suites must hold on a slow, loaded machine (two cores, other work beside them).
// Tests wait for conditions (a selector, a stored row, a window property), never for a
// span of time; the limits below only bound those waits, so they are set far above what
// a quiet machine needs: a test that fails must fail on its condition, not on a clock.
import { availableParallelism } from 'node:os';

/** The outer bound of one wait for a condition (expect.poll, a selector, a window). */
export const conditionWaitMs = 60_000;

/** The outer bound of one test or hook: many condition waits in a row. */
export const testLimitMs = 300_000;

/** The cores this process may use: follows its CPU affinity (taskset), not the machine's count. */
export function usableCores(): number {
  return Math.max(1, availableParallelism());
}
