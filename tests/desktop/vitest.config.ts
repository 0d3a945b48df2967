import { defineConfig } from 'vitest/config';

// Desktop tests drive the real program (build/brisklist) through WebKitWebDriver.
// tests/desktop/run.sh provides the X server and the D-Bus session.
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/desktop/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90000,
    hookTimeout: 90000,
    // One program at a time: global key grabs and the tray are per display.
    fileParallelism: false,
  },
});
