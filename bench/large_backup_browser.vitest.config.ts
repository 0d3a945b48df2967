import { defineConfig } from 'vitest/config';

// The browser half of the large-backup benchmark: Debian's chromium against the release build (dist/).
export default defineConfig({
  test: {
    include: ['bench/largeBackupBrowser.run.ts'],
    environment: 'node',
    testTimeout: 2 * 60 * 60_000,
    hookTimeout: 120000,
  },
});
