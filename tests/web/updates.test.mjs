// The settings page's about card: the update check and dialog with its progress, the manual and
// quit buttons.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';
import { textOf, answerConfirm, settingsStarted as started } from './lib/page-helpers.mjs';

let env;
before(async () => {
  env = await startEnv();
  env.admin.set({ sso: 'none' });
});
after(async () => {
  await env?.close();
});

test('the update check: an offer as text, no offer, a failure; the button waits for its call', async () => {
  const { page, native } = await env.open('settings.html');
  await started(page);
  const held = native.hold('check_update');
  await page.click('#bCheckUpd');
  assert.equal(await page.textContent('#bCheckUpd'), '正在检查…');
  assert.equal(await page.isDisabled('#bCheckUpd'), true);
  held.resolve({
    available: true,
    current: '2.0.15',
    version: '2.1.0',
    notes: '<b>修复</b>打印',
    date: '2026-12-01 9:05:00.0 +08:00:00',
  });
  await page.waitForSelector('#updMask', { state: 'visible' });
  assert.equal(await page.textContent('#updTitle'), '发现新版本 v2.1.0');
  assert.equal(await page.textContent('#updMeta'), '当前 v2.0.15 · 发布日期 2026-12-01');
  assert.equal(await page.textContent('#updNotes'), '<b>修复</b>打印');
  assert.equal(
    await page.textContent('#updStatus'),
    '点「立即更新」后自动下载安装，装完程序会自己重新打开。',
  );
  assert.equal(await page.textContent('#bCheckUpd'), '检查更新');
  await page.click('#bUpdLater');
  await page.waitForSelector('#updMask', { state: 'hidden' });

  native.reply('check_update', { available: true, current: '2.0.15', version: '2.1.0', notes: '', date: '' });
  await page.click('#bCheckUpd');
  await page.waitForSelector('#updMask', { state: 'visible' });
  assert.equal(await page.textContent('#updMeta'), '当前 v2.0.15');
  assert.equal(await page.textContent('#updNotes'), '本次更新包含问题修复与体验优化。');
  await page.click('#bUpdLater');

  native.reply('check_update', {
    available: false,
    current: '2.0.15',
    version: '2.0.15',
    notes: '',
    date: '',
  });
  await page.click('#bCheckUpd');
  await textOf(page, '#toast', '已是最新版本 v2.0.15');
  native.reply('check_update', { error: '更新模块不可用：no feed' });
  await page.click('#bCheckUpd');
  await textOf(page, '#toast', '检查失败：更新模块不可用：no feed，可稍后重试');
  assert.equal(await page.isEnabled('#bCheckUpd'), true);
});

test('installing: progress with and without a size, a rejection offers the dialog again from zero', async () => {
  const offer = { available: true, current: '2.0.15', version: '2.1.0', notes: 'n', date: '' };
  const { page, native } = await env.open('settings.html', { replies: { check_update: offer } });
  await started(page);
  const bar = () => page.evaluate(() => document.getElementById('updFill').style.width);
  await page.click('#bCheckUpd');
  await page.waitForSelector('#updMask', { state: 'visible' });

  let install = native.hold('install_update');
  await page.click('#bUpdNow');
  await native.waitFor('install_update', { timeout: 20000 });
  assert.equal(await page.textContent('#updStatus'), '正在下载新版本…');
  assert.deepEqual([await page.isDisabled('#bUpdNow'), await page.isDisabled('#bUpdLater')], [true, true]);
  await page.$eval('#bUpdNow', (b) => b.click());
  await native.emit('upd-progress', { chunk: 524288, total: 1048576 });
  await textOf(page, '#updStatus', '正在下载 50%（0.5 / 1.0 MB）');
  assert.equal(await bar(), '50%');
  await native.emit('upd-progress', { chunk: 524288, total: 1048576 });
  await textOf(page, '#updStatus', '正在下载 99%（1.0 / 1.0 MB）');
  await native.emit('upd-status', '下载完成，正在安装…程序会自动重启');
  await textOf(page, '#updStatus', '下载完成，正在安装…程序会自动重启');
  assert.equal(await bar(), '100%');
  install.reject('下载或安装失败：bad signature');
  await textOf(page, '#toast', '更新失败：下载或安装失败：bad signature');
  assert.deepEqual(
    [await page.isEnabled('#bUpdNow'), await bar(), await page.textContent('#updStatus')],
    [true, '0%', ''],
  );
  assert.equal(native.calls('install_update').length, 1, 'no second install while one runs');

  install = native.hold('install_update');
  await page.click('#bUpdNow');
  await native.emit('upd-progress', { chunk: 1572864, total: null });
  await textOf(page, '#updStatus', '正在下载 1.5 MB');
  assert.equal(await bar(), '0%');
  await native.emit('upd-progress', { chunk: 262144, total: 3145728 });
  await textOf(page, '#updStatus', '正在下载 58%（1.8 / 3.0 MB）');
  install.resolve(null);
  await textOf(page, '#updStatus', '下载完成，正在安装…程序会自动重启，请稍等');
  assert.equal(await page.isDisabled('#bUpdNow'), true);
});

test('the manual and quit buttons', async () => {
  const { page, native } = await env.open('settings.html');
  await started(page);
  await page.click('#bManual');
  await textOf(page, '#toast', '找不到使用说明，请看安装目录');
  const quit = () => page.click('#bQuit');
  assert.equal(await answerConfirm(page, false, quit), '确定要退出程序吗？退出后收银台将不可用。');
  assert.equal(native.calls('quit_app').length, 0);
  await answerConfirm(page, true, quit);
  await native.waitFor('quit_app', { timeout: 20000 });
  assert.equal(await page.textContent('#aPhone'), env.settings.SUPPORT_PHONE);
  assert.equal(await page.textContent('#aVer'), 'v2.0.15');
});
