// Lint rules for the pages' scripts (inline scripts of ui/*.html, cloud.js, theme.js) and the browser
// tests. Run from the repository: make format-check (tests/web/format.mjs --check).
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

export default [
  js.configs.recommended,
  {
    files: ['ui/**/*.html', 'ui/**/*.js'],
    plugins: { html },
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser, Cloud: 'readonly', TillvaneTheme: 'readonly' },
    },
    rules: { ...common, strict: ['error', 'global'] },
  },
  {
    files: ['tests/web/**/*.mjs', 'bench/**/*.mjs'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
    rules: common,
  },
  { ignores: ['tests/web/node_modules/**'] },
];
