import { defineConfig } from 'vitest/config';
import { conditionWaitMs, testLimitMs, usableCores } from './tests/limits.js';
import SlowestReporter from './tests/slowestReporter.js';

// Unit tests sit beside their modules under pages/.
export default defineConfig({
  test: {
    include: ['pages/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: testLimitMs,
    hookTimeout: testLimitMs,
    expect: { poll: { timeout: conditionWaitMs } },
    maxWorkers: usableCores(),
    reporters: ['default', new SlowestReporter()],
  },
});
