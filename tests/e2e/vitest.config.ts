import { defineConfig } from 'vitest/config';
import { conditionWaitMs, testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// Browser tests drive Debian's chromium against a test build of the pages (dist-e2e/).
// One test file per two usable cores: each file runs a chromium of its own (browser,
// renderer, GPU process and their threads) beside its vitest worker and page server,
// and a page's start alone keeps more than a core busy. One file per core starved
// the suite on eight cores (load average 60, tests of two seconds taking thirty).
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
