// Formatting and lint check of the pages' code: Prettier over cloud.js, theme.js, the inline script of
// each ui/*.html (the markup and styles are left as written) and the JavaScript of tests/web, bench and
// tools, then ESLint with tests/web/eslint.config.mjs. `--write` rewrites what Prettier would change.
// Run from anywhere: node tests/web/format.mjs --check | --write
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as prettier from 'prettier';

const here = dirname(fileURLToPath(import.meta.url));
const top = join(here, '..', '..');
const write = process.argv.includes('--write');
const OPTIONS = { printWidth: 110, singleQuote: true, trailingComma: 'all', arrowParens: 'always' };

const tracked = execFileSync(
  'git',
  ['ls-files', '-co', '--exclude-standard', 'ui', 'tests/web', 'bench', 'tools'],
  {
    cwd: top,
    encoding: 'utf8',
  },
)
  .split('\n')
  .filter((f) => f && !f.includes('node_modules/'));

// The one inline script of a page: between a bare <script> and its </script>.
const INLINE = /(<script>\n)([\s\S]*?)(<\/script>)/g;

async function formatPage(text) {
  let out = '';
  let last = 0;
  for (const m of text.matchAll(INLINE)) {
    out +=
      text.slice(last, m.index) +
      m[1] +
      (await prettier.format(m[2], { ...OPTIONS, parser: 'babel' })) +
      m[3];
    last = m.index + m[0].length;
  }
  return out + text.slice(last);
}

const changed = [];
for (const f of tracked) {
  const path = join(top, f);
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch {
    continue; // listed but deleted in the work tree
  }
  let formatted;
  if (f.startsWith('ui/') && f.endsWith('.html')) formatted = await formatPage(text);
  else if (/\.(m?js)$/.test(f)) formatted = await prettier.format(text, { ...OPTIONS, filepath: path });
  else continue;
  if (formatted === text) continue;
  changed.push(f);
  if (write) writeFileSync(path, formatted);
}

let failed = false;
if (changed.length && !write) {
  console.error(
    'Prettier would change:\n  ' + changed.join('\n  ') + '\n(run: node tests/web/format.mjs --write)',
  );
  failed = true;
}
try {
  execFileSync(
    join(here, 'node_modules', '.bin', 'eslint'),
    [
      '--no-error-on-unmatched-pattern',
      '-c',
      join(here, 'eslint.config.mjs'),
      'ui',
      'tests/web',
      'bench',
      'tools',
    ],
    {
      cwd: top,
      stdio: 'inherit',
    },
  );
} catch {
  failed = true;
}
process.exit(failed ? 1 : 0);
