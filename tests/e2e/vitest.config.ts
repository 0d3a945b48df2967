import { defineConfig } from 'vitest/config';

// Browser tests drive Debian's chromium against a test build of the pages (dist-e2e/).
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/e2e/**/*.test.{ts,tsx}'],
    environment: 'node',
    globalSetup: ['tests/e2e/buildPages.ts'],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: true,
    maxWorkers: 4,
  },
});
