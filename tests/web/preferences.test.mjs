// The settings page's preferences: start at login, rail, upload switch and interval, close action,
// zoom, and where its messages to the shell may go.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';
import {
  textOf,
  stored,
  catchMessages,
  answerConfirm,
  settingsStarted as started,
} from './lib/page-helpers.mjs';

let env;
before(async () => {
  env = await startEnv();
  env.admin.set({ sso: 'none' });
});
after(async () => {
  await env?.close();
});

test('preference marks follow the native replies and the stored values', async () => {
  const cases = [
    {
      replies: { is_autostart: true, get_close_action: 'quit' },
      storage: { railMini2: '0', zqv_auto_sync: '0', zqv_sync_min: '10', zqv_zoom: '1.25' },
      want: { boot: 'true', rail: 'false', auto: 'false', min: '10', close: ['直接退出'], zoom: ['125%'] },
    },
    {
      replies: { is_autostart: { error: 'x' }, get_close_action: { error: 'x' } },
      storage: { zqv_sync_min: 'abc', zqv_zoom: '2' },
      want: { boot: 'false', rail: 'true', auto: 'true', min: '5', close: ['收进托盘'], zoom: [] },
    },
    {
      replies: { get_close_action: 'other' },
      storage: { zqv_sync_min: '7' },
      want: { boot: 'false', rail: 'true', auto: 'true', min: '', close: ['收进托盘'], zoom: ['100%'] },
    },
  ];
  for (const c of cases) {
    const { page } = await env.open('settings.html', { replies: c.replies, storage: c.storage });
    await started(page);
    const got = {
      boot: await page.getAttribute('#swBoot', 'aria-checked'),
      rail: await page.getAttribute('#swRail', 'aria-checked'),
      auto: await page.getAttribute('#swAuto', 'aria-checked'),
      min: await page.inputValue('#syncMin'),
      close: await page.locator('#segClose button.on').allTextContents(),
      zoom: await page.locator('#segZoom button.on').allTextContents(),
    };
    assert.deepEqual(got, c.want);
  }
});

test('page switches write their key, tell the shell about the rail, and always toast', async () => {
  const { page } = await env.open('settings.html');
  await started(page);
  const messages = await catchMessages(page);
  const steps = [
    ['#swAuto', 'zqv_auto_sync', '0', '已关闭，改为手动补传'],
    ['#swAuto', 'zqv_auto_sync', '1', '已开启自动补传'],
    ['#swRail', 'railMini2', '0', '侧栏已展开'],
    ['#swRail', 'railMini2', '1', '侧栏已收起'],
  ];
  for (const [sel, key, value, said] of steps) {
    await page.click(sel);
    await textOf(page, '#toast', said);
    assert.equal(await stored(page, key), value, said);
  }
  await page.selectOption('#syncMin', '30');
  await textOf(page, '#toast', '补传间隔改为 30 分钟');
  assert.equal(await stored(page, 'zqv_sync_min'), '30');
  const origin = await page.evaluate(() => location.origin);
  assert.deepEqual(
    (await messages()).filter((m) => '__rail' in m.data),
    [
      { data: { __rail: 0 }, origin },
      { data: { __rail: 1 }, origin },
    ],
  );
});

test('native preferences change only when the call succeeds', async () => {
  const cases = [
    {
      click: '#swBoot',
      cmd: 'set_autostart',
      args: { on: true },
      ok: '已设为开机自动启动',
      fail: '设置失败：写入注册表失败（错误码 13）',
      failText: '写入注册表失败（错误码 13）',
      state: async (page) => [await page.getAttribute('#swBoot', 'aria-checked'), null],
      before: ['false', null],
      after: ['true', null],
    },
    {
      click: '#segClose button[data-v="quit"]',
      cmd: 'set_close_action',
      args: { mode: 'quit' },
      ok: '以后点关闭就完全退出',
      fail: '设置失败：database is locked',
      failText: 'database is locked',
      state: async (page) => [await page.locator('#segClose button.on').allTextContents(), null],
      before: [['收进托盘'], null],
      after: [['直接退出'], null],
    },
    {
      click: '#segZoom button[data-v="1.25"]',
      cmd: 'set_zoom',
      args: { scale: 1.25 },
      ok: '界面已缩放到 125%',
      fail: '缩放失败：no web view',
      failText: 'no web view',
      state: async (page) => [
        await page.locator('#segZoom button.on').allTextContents(),
        await stored(page, 'zqv_zoom'),
      ],
      before: [['100%'], null],
      after: [['125%'], '1.25'],
    },
  ];
  for (const c of cases) {
    const { page, native } = await env.open('settings.html', { replies: { [c.cmd]: { error: c.failText } } });
    await started(page);
    await page.click(c.click);
    await textOf(page, '#toast', c.fail);
    assert.deepEqual(await c.state(page), c.before, c.cmd + ' failed');
    native.reply(c.cmd, null);
    await page.click(c.click);
    await textOf(page, '#toast', c.ok);
    assert.deepEqual(await c.state(page), c.after, c.cmd);
    assert.deepEqual(
      native.calls(c.cmd).map((x) => x.args),
      [c.args, c.args],
    );
  }
});

// Opened inside a page of another origin, the settings page must not tell that page anything.
test('messages meant for the shell never reach a parent of another origin', async () => {
  const { page } = await env.open('settings.html', { native: 'none' });
  await page.goto(env.adminOrigin + '/admin');
  await page.evaluate((src) => {
    window.__got = [];
    addEventListener('message', (e) => window.__got.push(e.data));
    const f = document.createElement('iframe');
    f.src = src;
    document.body.append(f);
  }, env.appUrl + 'settings.html');
  const frame = page.frameLocator('iframe');
  await frame.locator('#segClose button.on').waitFor();
  await frame.locator('#swRail').click();
  await frame.locator('#bOpenSync').click();
  await answerConfirm(page, true, () => frame.locator('#bLogout').evaluate((b) => b.click()));
  await frame.locator('#toast', { hasText: '已退出登录' }).waitFor();
  // messages from one sender arrive in order, so once this one is in, any leaked one would be too
  await frame.locator('body').evaluate(() => parent.postMessage({ probe: 1 }, '*'));
  await page.waitForFunction(() => window.__got.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__got), [{ probe: 1 }]);
});
