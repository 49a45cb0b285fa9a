// The settings page's account card: a store name that waits for the sign-in, sign-in, take-over of
// the site's session, sign-out.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';
import { PRINTER } from './lib/defaults.mjs';
import {
  textOf,
  stored,
  catchMessages,
  answerConfirm,
  settingsStarted as started,
  BOSS,
  seedShop,
  signedIn,
} from './lib/page-helpers.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});
beforeEach(() => {
  env.cloud.reset();
  env.admin.set({ sso: 'none' });
});

const patches = () => env.cloud.requests().filter((r) => r.method === 'PATCH');
const since = (native, n) => native.calls().slice(n);

test('a name saved while signed out waits, survives a reload, and reaches the cloud at sign-in', async () => {
  seedShop(env.cloud);
  const { page, native } = await env.open('settings.html');
  await started(page, { account: true });
  await page.fill('#storeName', '汀芜二店');
  await page.fill('#storePhone', ' 0571-1234 ');
  const n = native.calls().length;
  await page.click('#bSaveStore');
  await textOf(page, '#toast', '门店信息已保存，已在登录后自动同步');
  assert.deepEqual(since(native, n), [
    { cmd: 'set_store', args: { name: '汀芜二店' } },
    { cmd: 'get_printer', args: {} },
    { cmd: 'set_printer', args: { cfg: { ...PRINTER, store_name: '汀芜二店', store_phone: '0571-1234' } } },
  ]);
  assert.equal(await stored(page, 'zqv_pending_store'), '汀芜二店');
  assert.deepEqual(patches(), []);

  await page.reload();
  await started(page, { account: true });
  await page.fill('#acctUser', BOSS.phone);
  await page.fill('#acctPwd', 'wrong');
  await page.click('#bDoLogin');
  await textOf(page, '#toast', '登录失败：手机号或密码不对');
  assert.equal(await page.textContent('#bDoLogin'), '登录');

  await page.fill('#acctPwd', BOSS.password);
  await page.click('#bDoLogin');
  await textOf(page, '#toast', '登录成功，门店名已补同步到网页后台');
  const grants = env.cloud.requests().filter((r) => r.path === '/auth/v1/token');
  assert.equal(grants.at(-1).json.password, ' pa ss ', 'the password goes as typed');
  const [patch] = patches();
  assert.equal(patch.path, '/rest/v1/store');
  assert.equal(patch.query, 'id=eq.34');
  assert.deepEqual(patch.json, { name: '汀芜二店' });
  assert.equal(env.cloud.rows('store')[0].name, '汀芜二店');
  assert.deepEqual(native.calls('switch_account').at(-1).args, { uid: BOSS.id, name: BOSS.phone });
  assert.equal(await stored(page, 'zqv_pending_store'), null);
  assert.equal(await page.inputValue('#acctPwd'), '');
  await textOf(page, '#acctStatus', '已登录 · ' + BOSS.phone);
  await textOf(page, '#dOwner', BOSS.phone);
});

test('taking over the browser session: nothing there, then the site user with its label', async () => {
  const { page, native } = await env.open('settings.html');
  await started(page, { account: true });
  await page.click('#bSsoLogin');
  // the handshake may wait out its 15 s limit when the site answers with no session
  await textOf(
    page,
    '#toast',
    '浏览器里没读到登录状态，请先在浏览器打开网页后台登录，或用右边账号密码登录',
    25000,
  );
  assert.equal(await page.textContent('#bSsoLogin'), '从浏览器同步');
  assert.equal(native.calls('switch_account').length, 0);

  env.admin.set({ sso: 'session' });
  await page.click('#bSsoLogin');
  await page.waitForFunction(() =>
    document.getElementById('toast').textContent.startsWith('已同步浏览器里的登录状态'),
  );
  const label = await stored(page, 'zqv_mail');
  assert.ok(label);
  assert.equal(await page.textContent('#toast'), '已同步浏览器里的登录状态：' + label);
  assert.deepEqual(
    native.calls('switch_account').map((c) => c.args),
    [{ uid: await stored(page, 'zqv_uid'), name: label }],
  );
});

test('sign-out asks first; accepted, it clears the session, switches to the guest and tells the shell', async () => {
  seedShop(env.cloud);
  const { page, native } = await env.open('settings.html', { storage: signedIn(env.cloud) });
  await started(page, { account: true });
  await textOf(page, '#acctStatus', '已登录 · ' + BOSS.phone);
  const messages = await catchMessages(page);
  const logout = () => page.click('#bLogout');
  assert.equal(
    await answerConfirm(page, false, logout),
    '退出登录后，离线订单要重新登录才能补传。本机数据不会删。确定退出吗？',
  );
  assert.equal(native.calls('switch_account').length, 0);
  assert.notEqual(await stored(page, 'zqv_at'), null);

  await answerConfirm(page, true, logout);
  await textOf(page, '#toast', '已退出登录，本机数据仍保留在该账号下');
  for (const k of [
    'zqv_at',
    'zqv_rt',
    'zqv_exp',
    'zqv_mail',
    'zqv_uid',
    'zqv_uname',
    'zqv_store',
    'zqv_tenant',
    'zqv_dev',
  ]) {
    assert.equal(await stored(page, k), null, k);
  }
  assert.deepEqual(native.calls('switch_account'), [
    { cmd: 'switch_account', args: { uid: 'guest', name: '未登录' } },
  ]);
  const origin = await page.evaluate(() => location.origin);
  assert.deepEqual(
    (await messages()).filter((m) => m.data.__logout),
    [{ data: { __logout: 1 }, origin }],
  );
});
