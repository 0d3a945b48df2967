import { defineConfig } from 'vite';
import tailwindcss from '@tailwindcss/vite';

// The page build lands in dist/ at the project root; the native build embeds
// every file of it, so the output must be self-contained (no CDN, no inline script).
export default defineConfig({
  root: 'pages',
  base: '/',
  publicDir: 'public',
  plugins: [tailwindcss()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  server: { host: '127.0.0.1' },
  preview: { host: '127.0.0.1' },
});
