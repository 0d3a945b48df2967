import { defineConfig } from 'vitest/config';

// The store benchmark runs as one long "test" so it shares the unit tests' module setup.
export default defineConfig({
  test: {
    include: ['bench/storeBench.run.ts'],
    environment: 'node',
    testTimeout: 300000,
  },
});
