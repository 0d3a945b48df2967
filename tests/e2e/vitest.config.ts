import { defineConfig } from 'vitest/config';
import { conditionWaitMs, testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// Browser tests drive Debian's chromium against a test build of the pages (dist-e2e/).
// One test file per usable core: each runs a chromium of its own, which keeps a core
// busy while a page starts, so more files than cores only makes every file slower.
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
    maxWorkers: usableCores(),
    reporters: ['default', new SlowestReporter()],
  },
});
