import path from 'node:path';
import { build } from 'vite';

// The browser tests run against a build of their own: vite mode "e2e" keeps the
// page's test hooks ("?debug-store", "?debug-db"), which a release build (dist/)
// compiles away. Built once per test run, before any test file starts.

export const projectRoot = path.resolve(import.meta.dirname, '../..');
export const e2eDistDir = path.join(projectRoot, 'dist-e2e');

export default async function buildE2ePages(): Promise<void> {
  await build({
    root: path.join(projectRoot, 'pages'),
    configFile: path.join(projectRoot, 'vite.config.ts'),
    mode: 'e2e',
    logLevel: 'error',
    build: { outDir: e2eDistDir, emptyOutDir: true },
  });
}
