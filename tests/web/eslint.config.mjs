// Lint rules for the pages' scripts (inline scripts of ui/*.html, cloud.js, theme.js, the shared block) and
// the JavaScript of tests/web, bench and tools. Run from the repository: node tests/web/format.mjs --check.
import js from '@eslint/js';
import html from 'eslint-plugin-html';
import globals from 'globals';

const common = {
  'no-var': 'error',
  'prefer-const': 'error',
  eqeqeq: ['error', 'always', { null: 'ignore' }],
  'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
  'no-empty': ['error', { allowEmptyCatch: true }],
};

const page = {
  ecmaVersion: 2022,
  sourceType: 'script',
  globals: { ...globals.browser, Cloud: 'readonly' },
};

// What the pages, the cloud client and the test fixtures define, reached by code a test runs in a page.
const pageNames = [
  ...['inv', 'NO_SHELL_ERROR', 'Cloud', 'ZQVTheme', 'CLOUD', 'money', 'nowStr', 'kb', 'fmtTime', 'refresh'],
  ...[
    'api',
    'patchRow',
    'authPost',
    'login',
    'signIn',
    'saveSession',
    'resolveStore',
    'ensureToken',
    'bootSession',
  ],
  ...['ensureDevice', 'flushOrders', 'pullReminders', 'remindOf', 'ssoPull', 'prettyAcct', 'authChanges'],
];

export default [
  js.configs.recommended,
  {
    files: ['ui/**/*.html', 'ui/**/*.js', 'tools/page_block.js'],
    plugins: { html },
    languageOptions: page,
    rules: {
      ...common,
      strict: ['error', 'global'],
      'prefer-arrow-callback': 'error',
      'arrow-body-style': ['error', 'as-needed'],
      'object-shorthand': 'error',
    },
  },
  // each page that pastes the block defines its toast's time
  {
    files: ['tools/page_block.js'],
    languageOptions: { globals: { ...page.globals, TOAST_MS: 'readonly' } },
    rules: { strict: 'off' },
  },
  {
    files: ['tests/web/**/*.mjs', 'bench/**/*.mjs', 'tools/**/*.mjs'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
    rules: common,
  },
  {
    files: ['tests/web/**/*.mjs'],
    languageOptions: { globals: Object.fromEntries(pageNames.map((n) => [n, 'readonly'])) },
  },
  { ignores: ['tests/web/node_modules/**'] },
];
