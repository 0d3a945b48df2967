// Lint rules for the pages, the page tests and the test harnesses.
// Formatting is Prettier's job (eslint-config-prettier turns off the rules that would fight it).
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { importX } from 'eslint-plugin-import-x';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import prettier from 'eslint-config-prettier';
import globals from 'globals';

// The floors of the pages, lowest first. A folder imports only from floors
// below it (and from itself); docs/architecture.md draws the picture.
//   shell/      wrappers over the native bridge; nothing of the application
//   data/       rows, schema, both database engines
//   ui/         plain widgets and hooks: props in, callbacks out
//   store/      zustand state and its actions
//   ui/bound/   the few widgets that read the store (toasts, image preview, hints)
//   list/ detail/ quickpanel/   the views, side by side: none imports another
//   main/       the main window, composing the views
//   entry.tsx, renderPage.tsx   start-up: which page to render
const views = ['pages/list', 'pages/detail', 'pages/quickpanel', 'pages/main'];
const startup = ['pages/entry.tsx', 'pages/renderPage.tsx'];
const floors = [
  { target: 'pages/shell', from: ['pages'], except: ['./shell'], why: 'the shell wrappers name nothing of the application' },
  { target: 'pages/data', from: ['pages/store', 'pages/ui', ...views], why: 'data sits under the store and the views' },
  {
    target: 'pages/ui/*.{ts,tsx}',
    from: ['pages/store', 'pages/ui/bound', ...views],
    why: "ui's plain widgets take props and know no store",
  },
  { target: 'pages/store', from: ['pages/ui', ...views], why: 'the store knows no widget or view' },
  { target: 'pages/ui/bound', from: views, why: 'bound widgets serve the views and import none' },
  ...['list', 'detail', 'quickpanel'].map((view) => ({
    target: `pages/${view}`,
    from: views.filter((other) => other !== `pages/${view}`),
    why: 'list, detail and quick panel are siblings: what two of them share moves down to ui/ or store/',
  })),
  { target: 'pages/main', from: ['pages/quickpanel'], why: 'the main window and the quick panel are separate pages' },
  { target: 'pages/*/**', from: startup, why: 'start-up sits on top: no page module imports it' },
];
const floorZones = floors.flatMap(({ target, from, except, why }) =>
  from.map((source) => ({ target, from: source, ...(except ? { except } : {}), message: why })),
);

export default tseslint.config(
  { ignores: ['dist/**', 'dist-*/**', 'build/**', 'node_modules/**', 'pages/public/**'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    settings: {
      // Without the TypeScript extensions and parser the cycle rule never looks inside .ts/.tsx files.
      'import-x/extensions': ['.ts', '.tsx', '.js'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: 'tsconfig.json' })],
    },
    rules: {
      // The classic hook rules. The plugin's React Compiler rules (refs, purity, set-state-in-effect)
      // judge code written for the compiler, which these pages do not use.
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // A cycle between page modules makes the load order decide which export is still undefined.
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'import-x/no-self-import': 'error',
      // An import against the floors above fails the lint.
      'import-x/no-restricted-paths': ['error', { zones: floorZones }],
    },
  },
  prettier,
);
