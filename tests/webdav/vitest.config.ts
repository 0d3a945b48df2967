import { defineConfig } from 'vitest/config';
import { conditionWaitMs, testLimitMs, usableCores } from '../limits.js';
import SlowestReporter from '../slowestReporter.js';

// WebDAV transport against real servers on 127.0.0.1 (apache2 with mod_dav,
// rclone serve webdav and small stub servers), driven through build/brisklist-webdav.
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/webdav/**/*.test.ts'],
    environment: 'node',
    testTimeout: testLimitMs,
    hookTimeout: testLimitMs,
    expect: { poll: { timeout: conditionWaitMs } },
    maxWorkers: usableCores(),
    reporters: ['default', new SlowestReporter()],
  },
});
