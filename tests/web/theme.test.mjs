import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});

const PAGE = '/__test/theme-page.html';
const themeOf = (target) => target.evaluate(() => document.documentElement.getAttribute('data-theme'));
const until = async (fn, ms = 3000) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 25)))
    if (await fn()) return true;
  return false;
};

test('only the exact stored "dark" is dark, and it is on before the body is parsed', async () => {
  const cases = [
    ['dark', 'dark'],
    ['Dark', 'light'],
    ['blue', 'light'],
    ['', 'light'],
    [null, 'light'],
  ];
  for (const [stored, want] of cases) {
    const { page, context } = await env.open(PAGE, {
      native: 'none',
      storage: stored === null ? {} : { zqv_theme: stored },
    });
    assert.deepEqual(
      await page.evaluate(() => [window.__atBody, ZQVTheme.get(), ZQVTheme.KEY]),
      [want, want, 'zqv_theme'],
      `stored ${stored}`,
    );
    await context.close();
  }
});

test('set stores the normalised value; apply stores nothing; storage that throws reads light', async () => {
  const { page, context } = await env.open(PAGE, { native: 'none' });
  assert.deepEqual(
    await page.evaluate(() => [
      ZQVTheme.set('DARK'),
      localStorage.getItem('zqv_theme'),
      ZQVTheme.set('dark'),
      localStorage.getItem('zqv_theme'),
      ZQVTheme.apply('light'),
      localStorage.getItem('zqv_theme'),
      document.documentElement.getAttribute('data-theme'),
    ]),
    ['light', 'light', 'dark', 'dark', 'light', 'dark', 'light'],
  );
  await context.close();

  const broken = await env.open(null, { native: 'none', storage: { zqv_theme: 'dark' } });
  await broken.context.addInitScript(() => {
    Storage.prototype.getItem = () => {
      throw new Error('storage denied');
    };
    Storage.prototype.setItem = () => {
      throw new Error('storage denied');
    };
  });
  await broken.page.goto(new URL(PAGE.slice(1), env.appUrl).href);
  assert.deepEqual(
    await broken.page.evaluate(() => [
      ZQVTheme.get(),
      ZQVTheme.set('dark'),
      document.documentElement.getAttribute('data-theme'),
    ]),
    ['light', 'dark', 'dark'],
  );
  assert.deepEqual(broken.errors, []);
  await broken.context.close();
});

test('other documents follow the stored choice, its removal and a cleared store', async () => {
  const { page, context } = await env.open(PAGE, { native: 'none' });
  const other = await context.newPage();
  await other.goto(page.url());
  await page.evaluate(() => ZQVTheme.set('dark'));
  assert.ok(await until(async () => (await themeOf(other)) === 'dark'));
  await page.evaluate(() => localStorage.removeItem('zqv_theme'));
  assert.ok(await until(async () => (await themeOf(other)) === 'light'));
  await page.evaluate(() => ZQVTheme.set('dark'));
  assert.ok(await until(async () => (await themeOf(other)) === 'dark'));
  await page.evaluate(() => localStorage.clear());
  assert.ok(await until(async () => (await themeOf(other)) === 'light'));
  await context.close();
});

test('a __theme message counts only from the own origin and only with a value', async () => {
  const { page, context } = await env.open(PAGE, { native: 'none' });
  await page.evaluate((admin) => {
    const f = document.createElement('iframe');
    f.src = admin + '/hostile.html';
    document.body.appendChild(f);
  }, env.adminOrigin);
  // the hostile page posts { __theme: 'dark' } ten times over two seconds
  await until(() => env.admin.reports().some((r) => r.reach), 5000);
  await new Promise((r) => setTimeout(r, 2300));
  assert.equal(await themeOf(page), 'light');

  await page.evaluate(() => {
    window.postMessage({ __theme: '' }, '*');
    window.postMessage('__theme', '*');
  });
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await themeOf(page), 'light');
  await page.evaluate(() => window.postMessage({ __theme: 'dark' }, '*'));
  assert.ok(await until(async () => (await themeOf(page)) === 'dark'));
  assert.equal(await page.evaluate(() => localStorage.getItem('zqv_theme')), null);
  await context.close();
});

test('dark overrides beat colours a page sets in an element style; active pieces lose the brand gradient', async () => {
  const { page, context } = await env.open(PAGE, { native: 'none', storage: { zqv_theme: 'dark' } });
  const look = () =>
    page.evaluate(() => {
      const cs = (id) => getComputedStyle(document.getElementById(id));
      return {
        field: [cs('field').backgroundColor, cs('field').color],
        chip: [cs('chip').backgroundColor, cs('chip').backgroundImage, cs('chip').color],
        seg: [cs('seg').backgroundColor, cs('seg').backgroundImage],
        card: cs('card').backgroundColor,
        body: cs('empty').color,
        scheme: getComputedStyle(document.documentElement).colorScheme,
      };
    });
  assert.deepEqual(await look(), {
    field: ['rgb(42, 36, 32)', 'rgb(237, 228, 218)'],
    chip: ['rgb(59, 46, 35)', 'none', 'rgb(255, 192, 138)'],
    seg: ['rgb(59, 46, 35)', 'none'],
    card: 'rgb(38, 34, 32)',
    body: 'rgb(139, 126, 114)',
    scheme: 'dark',
  });
  await page.evaluate(() => ZQVTheme.apply('light'));
  const light = await look();
  assert.deepEqual(
    [light.field, light.seg[1].startsWith('linear-gradient'), light.card],
    [['rgb(255, 255, 255)', 'rgb(0, 0, 0)'], true, 'rgb(255, 255, 255)'],
  );
  await context.close();
});
