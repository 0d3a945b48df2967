import { defineConfig } from 'vitest/config';

// The browser benchmark drives Debian's chromium against the release build of the
// pages (dist/), which make builds before it runs.
export default defineConfig({
  test: {
    include: ['bench/browserBench.run.ts'],
    environment: 'node',
    testTimeout: 600000,
    hookTimeout: 120000,
  },
});
