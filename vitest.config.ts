import { defineConfig } from 'vitest/config';

// Unit tests sit beside their modules under pages/.
export default defineConfig({
  test: {
    include: ['pages/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: 20000,
  },
});
