import path from 'node:path';
import { build } from 'vite';

// The browser tests run against a build of their own: vite mode "e2e" keeps the
// page's test hooks ("?debug-store", "?debug-db"), which a release build (dist/)
// compiles away. Built once per test run, before any test file starts.
//
// Everything else is the release build's: React's production build, as users run
// it. Vitest sets NODE_ENV to "test" in the process that builds, and the libraries
// read NODE_ENV, not vite's mode (and so does the JSX transform), so it is set for
// the build; React's development build, with StrictMode's double renders and
// effects, cost about twice the CPU per page start.

export const projectRoot = path.resolve(import.meta.dirname, '../..');
export const e2eDistDir = path.join(projectRoot, 'dist-e2e');

export default async function buildE2ePages(): Promise<void> {
  const testEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({
      root: path.join(projectRoot, 'pages'),
      configFile: path.join(projectRoot, 'vite.config.ts'),
      mode: 'e2e',
      logLevel: 'error',
      build: { outDir: e2eDistDir, emptyOutDir: true },
    });
  } finally {
    process.env.NODE_ENV = testEnv;
  }
}
