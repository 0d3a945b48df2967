import { defineConfig } from 'vitest/config';

// Browser tests drive Debian's chromium against the built pages in dist/.
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/e2e/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: true,
    maxWorkers: 4,
  },
});
