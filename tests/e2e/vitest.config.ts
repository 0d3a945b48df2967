import { defineConfig } from 'vitest/config';
import { conditionWaitMs, testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// Browser tests drive Debian's chromium against a test build of the pages (dist-e2e/).
// One test file per two usable cores: each file runs a chromium of its own (browser,
// renderer, GPU process and their threads) beside its vitest worker and page server,
// and the suite is bound by the CPU. On a quiet 8-core machine (193 tests): four files
// at once took 236-255 s (tests summing to 803-871 s, load average 13-14), five
// 245-260 s, six 254 s (sum 1,301 s) and eight 283 s (sum 1,916 s, two tests over
// 30 s): more files than that only make every test slower and nearer its limits.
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
