import { defineConfig } from 'vitest/config';
import { testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// Desktop tests drive the real program (build/brisklist) through WebKitWebDriver.
// Every file runs on an X server and a D-Bus session of its own, with openbox unless
// the file asks for a bare X server (desktopEnvironment.ts), so files can run side by
// side. A program with its two web processes keeps about one core busy while it
// starts, so there are as many files at once as usable cores, and never more than
// DESKTOP_FILES_AT_ONCE.
const filesAtOnce = 4;

export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/desktop/**/*.test.ts'],
    environment: './tests/desktop/desktopEnvironment.ts',
    testTimeout: testLimitMs,
    hookTimeout: testLimitMs,
    fileParallelism: true,
    maxWorkers: Math.min(filesAtOnce, usableCores()),
    reporters: ['default', new SlowestReporter()],
  },
});
