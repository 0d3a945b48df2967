import { defineConfig } from 'vitest/config';

// The large-backup benchmark's driver (bench/large_backup.bench.sh): the real program on
// an X server of its own with openbox, whose file dialogs are answered on the keyboard.
export default defineConfig({
  test: {
    root: process.cwd(),
    include: ['tests/desktop/large_backup.bench-driver.ts'],
    environment: './tests/desktop/desktopEnvironment.ts',
    testTimeout: 3 * 60 * 60_000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
