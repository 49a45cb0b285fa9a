// The pages' shared block has one text, tools/page_block.js; each page below holds a verbatim copy
// between its first and last line. `--write` pastes the text into every page, `--check` (the default)
// names each page whose copy differs. Run from anywhere: node tools/paste_block.mjs [--check|--write]
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const TOP = join(dirname(fileURLToPath(import.meta.url)), '..');
export const BLOCK_FILE = 'tools/page_block.js';
export const PAGES = [
  'ui/cash.html',
  'ui/index.html',
  'ui/lookup.html',
  'ui/orders.html',
  'ui/print.html',
  'ui/reminders.html',
  'ui/settings.html',
  'ui/sync.html',
  'tests/web/fixtures/cloud.html',
];

export function readBlock() {
  return readFileSync(join(TOP, BLOCK_FILE), 'utf8');
}

function marks(block) {
  const lines = block.trimEnd().split('\n');
  return { begin: lines[0], end: lines[lines.length - 1] };
}

// Where the page's copy stands: [start, end) over whole lines, or an error text.
function locate(page, block) {
  const { begin, end } = marks(block);
  const lines = page.split('\n');
  const at = lines.flatMap((l, i) => (l === begin ? [i] : []));
  const to = lines.flatMap((l, i) => (l === end ? [i] : []));
  if (at.length !== 1 || to.length !== 1 || to[0] < at[0])
    return { error: `needs one line "${begin}" and, after it, one line "${end}"` };
  const offset = (n) => lines.slice(0, n).reduce((sum, l) => sum + l.length + 1, 0);
  return { start: offset(at[0]), end: offset(to[0] + 1) };
}

// The page with the block pasted in place of its copy; throws when the page has no place for it.
export function pasted(page, block) {
  const where = locate(page, block);
  if (where.error) throw new Error(where.error);
  return page.slice(0, where.start) + block.trimEnd() + '\n' + page.slice(where.end);
}

// Why a page's copy is not the block, or null when it is.
export function drift(page, block) {
  const where = locate(page, block);
  if (where.error) return where.error;
  if (page.slice(where.start, where.end) !== block.trimEnd() + '\n') return 'differs from ' + BLOCK_FILE;
  return null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const write = process.argv.includes('--write');
  const block = readBlock();
  let bad = 0;
  for (const name of PAGES) {
    const path = join(TOP, name);
    const page = readFileSync(path, 'utf8');
    const why = drift(page, block);
    if (!why) continue;
    if (write) {
      writeFileSync(path, pasted(page, block));
      console.log('pasted into ' + name);
    } else {
      console.error(name + ': shared block ' + why);
      bad++;
    }
  }
  if (bad) console.error('(run: node tools/paste_block.mjs --write)');
  process.exit(bad ? 1 : 0);
}
