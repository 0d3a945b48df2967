import { defineConfig } from 'vitest/config';

// The native benchmark's driver (bench/native.bench.sh runs it inside run.sh's display).
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/desktop/*.bench-driver.ts'],
    // The large backup has a suite of its own (bench/large_backup.bench.sh).
    exclude: ['tests/desktop/large_backup.bench-driver.ts'],
    environment: 'node',
    testTimeout: 300000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
