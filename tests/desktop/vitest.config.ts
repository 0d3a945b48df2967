import { defineConfig } from 'vitest/config';
import { testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// Desktop tests drive the real program (build/brisklist) through WebKitWebDriver.
// Every file runs on an X server and a D-Bus session of its own, with openbox unless
// the file asks for a bare X server (desktopEnvironment.ts), so files can run side by
// side. A program with its web processes and its driver keeps about two cores busy
// while it starts: one file per two usable cores (measured on a loaded machine: two
// cores one file at a time 68 s, two at a time 117 s; four cores two at a time 43 s).
const coresPerFile = 2;
const mostFilesAtOnce = 4;

export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/desktop/**/*.test.ts'],
    environment: './tests/desktop/desktopEnvironment.ts',
    testTimeout: testLimitMs,
    hookTimeout: testLimitMs,
    fileParallelism: true,
    maxWorkers: Math.max(1, Math.min(mostFilesAtOnce, Math.floor(usableCores() / coresPerFile))),
    reporters: ['default', new SlowestReporter()],
  },
});
