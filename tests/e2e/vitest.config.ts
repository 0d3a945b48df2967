import { defineConfig } from 'vitest/config';
import { conditionWaitMs, testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// Browser tests drive Debian's chromium against a test build of the pages (dist-e2e/).
// One test file per two usable cores: each file runs a chromium of its own (browser,
// renderer, GPU process and their threads) beside its vitest worker and page server,
// and a page's start alone keeps more than a core busy: the suite is bound by the CPU.
// On a quiet 8-core machine, four files at once took 582 s (tests summing to 2,079 s,
// load average 22) and eight 622 s (tests summing to 4,301 s, load average 38): more
// files than that only make every test slower and nearer its time limits.
const coresPerFile = 2;
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/e2e/**/*.test.{ts,tsx}'],
    environment: 'node',
    globalSetup: ['tests/e2e/buildPages.ts'],
    setupFiles: ['tests/e2e/closeTestContexts.ts'],
    testTimeout: testLimitMs,
    hookTimeout: testLimitMs,
    expect: { poll: { timeout: conditionWaitMs } },
    fileParallelism: true,
    maxWorkers: Math.max(1, Math.floor(usableCores() / coresPerFile)),
    reporters: ['default', new SlowestReporter()],
  },
});
