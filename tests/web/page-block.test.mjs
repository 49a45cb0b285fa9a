// Every page's copy of the shared block is its one text, and the check names a page that drifted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { TOP, PAGES, readBlock, drift, pasted } from '../../tools/paste_block.mjs';

const block = readBlock();

test('each page holds the shared block verbatim', () => {
  const drifted = PAGES.map((name) => [name, drift(readFileSync(join(TOP, name), 'utf8'), block)]).filter(
    ([, why]) => why,
  );
  assert.deepEqual(drifted, [], 'drifted: ' + drifted.map(([n, why]) => n + ' (' + why + ')').join(', '));
});

test('a drifted, missing or doubled copy is found, and pasting mends an edited one', () => {
  const page = (middle) => "<script>\n'use strict';\n" + middle + 'start();\n</script>\n';
  const good = page(block);
  assert.equal(drift(good, block), null);
  const edited = good.replace('return null;', 'return undefined;');
  const cases = [
    ['edited', edited, /differs/],
    ['line dropped', good.replace('function pad2(n) {\n', ''), /differs/],
    ['no block', page(''), /needs one line/],
    ['two blocks', page(block + block), /needs one line/],
    ['end before begin', page(block.split('\n').reverse().join('\n')), /needs one line/],
  ];
  for (const [what, text, want] of cases) assert.match(drift(text, block) || '', want, what);
  assert.equal(pasted(edited, block), good);
  assert.throws(() => pasted(page(''), block), /needs one line/);
});
