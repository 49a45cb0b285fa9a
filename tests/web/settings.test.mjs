// The settings page: store information with its pending cloud name, sign-in and sign-out, backups
// and restore, the preferences and the update dialog.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { utimesSync } from 'node:fs';
import path from 'node:path';
import { startEnv } from './lib/harness.mjs';
import { PRINTER } from './lib/defaults.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });
beforeEach(() => {
  env.cloud.reset();
  env.admin.set({ sso: 'none' });
});

const BOSS = { id: 'u-boss-1', phone: '13900001111', password: ' pa ss ', user_metadata: { nickname: '老板' } };

function seedShop(storeId = 34) {
  env.cloud.addUser(BOSS);
  env.cloud.seed('tenant', [{ id: 12, merchant_name: '汀芜', default_store_id: storeId, contact_phone: BOSS.phone }]);
  env.cloud.seed('store', [{ id: 34, tenant_id: 12, name: '旧名' }]);
}

// A session of the cloud double, stored as a sign-in leaves it.
function signedIn(extra = {}) {
  const s = env.cloud.session(BOSS.id);
  return {
    zqv_at: s.access_token, zqv_rt: s.refresh_token, zqv_exp: String(Date.now() + 3_600_000),
    zqv_mail: BOSS.phone, zqv_uid: BOSS.id, zqv_uname: '老板', zqv_store: '34', ...extra,
  };
}

async function textOf(page, sel, want, timeout = 10000) {
  try {
    await page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent === w, [sel, want], { timeout });
  } catch {
    assert.equal(await page.locator(sel).textContent(), want, sel);
  }
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const patches = () => env.cloud.requests().filter((r) => r.method === 'PATCH');
const since = (native, n) => native.calls().slice(n);

// Messages the page posts to its parent; opened alone, the page is its own parent.
async function catchMessages(page) {
  await page.evaluate(() => {
    window.__seen = [];
    addEventListener('message', (e) => window.__seen.push({ data: e.data, origin: e.origin }));
  });
  return async () => page.evaluate(() => window.__seen);
}

// Start is over once the close action is marked and the account card has left its waiting texts.
async function started(page) {
  await page.waitForFunction(() => document.querySelector('#segClose button.on') &&
    !document.getElementById('acctStatus').textContent.startsWith('正在'));
}

test('a name saved while signed out waits, survives a reload, and reaches the cloud at sign-in', async () => {
  seedShop();
  const { page, native } = await env.open('settings.html');
  await started(page);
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
  await started(page);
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
  await started(page);
  await page.click('#bSsoLogin');
  // the handshake may wait out its 15 s limit when the site answers with no session
  await textOf(page, '#toast', '浏览器里没读到登录状态，请先在浏览器打开网页后台登录，或用右边账号密码登录', 25000);
  assert.equal(await page.textContent('#bSsoLogin'), '从浏览器同步');
  assert.equal(native.calls('switch_account').length, 0);

  env.admin.set({ sso: 'session' });
  await page.click('#bSsoLogin');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('已同步浏览器里的登录状态'));
  const label = await stored(page, 'zqv_mail');
  assert.ok(label);
  assert.equal(await page.textContent('#toast'), '已同步浏览器里的登录状态：' + label);
  assert.deepEqual(native.calls('switch_account').map((c) => c.args), [{ uid: await stored(page, 'zqv_uid'), name: label }]);
});

test('saving while signed in: pushed, failed, or refused by an empty answer', async () => {
  const long = { message: 'x'.repeat(200) };
  const cases = [
    { what: 'pushed', name: '汀芜三店', note: '，已同步到网页后台', pending: null, cloudName: '汀芜三店' },
    { what: 'empty name', name: '  ', saved: '琉泽', note: '，已同步到网页后台', pending: null, cloudName: '琉泽' },
    {
      what: 'PATCH fails', name: '汀芜四店', fail: { status: 503, body: long },
      note: '，云端暂未同步（503 {"message":"' + 'x'.repeat(34) + '）', pending: '汀芜四店', cloudName: '旧名',
    },
    {
      what: 'no store row changed', name: '汀芜五店', storage: { zqv_store: '99' },
      note: '，云端暂未同步（云端没有改到这家门店）', pending: '汀芜五店', cloudName: '旧名',
    },
  ];
  for (const c of cases) {
    env.cloud.reset();
    seedShop();
    if (c.fail) env.cloud.fail({ method: 'PATCH', path: '/rest/v1/store' }, c.fail);
    const { page, native } = await env.open('settings.html', { storage: signedIn(c.storage) });
    await started(page);
    await page.fill('#storeName', c.name);
    await page.click('#bSaveStore');
    await textOf(page, '#toast', '门店信息已保存' + c.note);
    const saved = c.saved ?? c.name;
    assert.deepEqual(native.calls('set_store').at(-1).args, { name: saved }, c.what);
    assert.equal(native.calls('set_printer').at(-1).args.cfg.store_name, saved, c.what);
    assert.deepEqual(patches().at(-1).json, { name: saved }, c.what);
    assert.match(patches().at(-1).headers.authorization, /^Bearer at\./, c.what);
    assert.equal(await stored(page, 'zqv_pending_store'), c.pending, c.what);
    assert.equal(env.cloud.rows('store')[0].name, c.cloudName, c.what);
  }
});

test('a failed local save shows the error and leaves nothing pending', async () => {
  const { page } = await env.open('settings.html', { replies: { set_printer: { error: 'database is locked' } } });
  await started(page);
  await page.click('#bSaveStore');
  await textOf(page, '#toast', '保存失败：database is locked');
  assert.equal(await stored(page, 'zqv_pending_store'), null);
});

test('sign-out asks first; accepted, it clears the session, switches to the guest and tells the shell', async () => {
  seedShop();
  const { page, native } = await env.open('settings.html', { storage: signedIn() });
  await started(page);
  await textOf(page, '#acctStatus', '已登录 · ' + BOSS.phone);
  const messages = await catchMessages(page);
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#bLogout');
  assert.equal(asked, '退出登录后，离线订单要重新登录才能补传。本机数据不会删。确定退出吗？');
  assert.equal(native.calls('switch_account').length, 0);
  assert.notEqual(await stored(page, 'zqv_at'), null);

  page.once('dialog', (d) => d.accept());
  await page.click('#bLogout');
  await textOf(page, '#toast', '已退出登录，本机数据仍保留在该账号下');
  for (const k of ['zqv_at', 'zqv_rt', 'zqv_exp', 'zqv_mail', 'zqv_uid', 'zqv_uname']) {
    assert.equal(await stored(page, k), null, k);
  }
  assert.equal(await stored(page, 'zqv_store'), '34');
  assert.deepEqual(native.calls('switch_account'), [{ cmd: 'switch_account', args: { uid: 'guest', name: '未登录' } }]);
  const origin = await page.evaluate(() => location.origin);
  assert.deepEqual((await messages()).filter((m) => m.data.__logout), [{ data: { __logout: 1 }, origin }]);
});

test('backups: the tag from the clock, the newest eight as text, restore behind a confirm', async () => {
  const list = Array.from({ length: 10 }, (_, i) => ({ file: i ? `backup-${i}.db` : '<i>周末</i>盘点.db', size: 2048, time: 0 }));
  const { page, native } = await env.open('settings.html', {
    clock: true,
    replies: {
      list_backups: () => list,
      backup_db: (a) => ({ file: a.tag + '.db', size: 4096, time: 1 }),
      restore_backup: { error: '找不到这个备份文件' },
    },
  });
  const now = await page.evaluate(() => new Date(2026, 2, 5, 8, 7, 30).getTime());
  await page.clock.setFixedTime(now);
  for (const item of list) item.time = Math.floor(now / 1000);
  await page.reload();
  await native.waitFor('list_backups', { count: 2 });
  await textOf(page, '#bkList .bk:first-child .name', '<i>周末</i>盘点.db');
  assert.equal(await page.locator('#bkList .bk').count(), 8);
  assert.equal(await page.textContent('#bkList .bk:first-child .when'), '2026-03-05 08:07 · 2 KB');

  await page.click('#bBackup');
  await textOf(page, '#toast', '已备份：汀芜老板备份-20260305-0807.db');
  assert.deepEqual(native.calls('backup_db').map((c) => c.args), [{ tag: '汀芜老板备份-20260305-0807' }]);
  await native.waitFor('list_backups', { count: 3 });

  native.reply('backup_db', { error: '还没有本地数据可以备份' });
  await page.click('#bBackup');
  await textOf(page, '#toast', '备份失败：还没有本地数据可以备份');

  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#bkList .bk:nth-child(2) button');
  assert.equal(asked, '恢复会用这份备份覆盖当前数据（2026-03-05 08:07）。\n当前数据会自动另存一份，可以再退回来。\n\n确定恢复吗？');
  assert.equal(native.calls('restore_backup').length, 0);
  page.once('dialog', (d) => d.accept());
  await page.click('#bkList .bk:nth-child(2) button');
  await textOf(page, '#toast', '恢复失败：找不到这个备份文件');
  assert.deepEqual(native.calls('restore_backup').map((c) => c.args), [{ file: 'backup-1.db' }]);
  assert.equal(await page.isEnabled('#bkList .bk:nth-child(2) button'), true);
});

test('real store: a restore brings back the backed-up orders and reloads the page', async () => {
  const { page, native } = await env.open('settings.html', { native: 'real' });
  const sale = (qty) => native.host('checkout', {
    req: { items: [{ id: 'g04', name: '冻干鸡肉粒 100g', price: 39.9, qty, unit: '袋' }], pay_method: 'cash', paid: 39.9 * qty },
  });
  const kept = await sale(1);
  await native.host('backup_db', { tag: '一单' });
  await sale(2);
  // an hour older than the safety copy the restore makes, whatever the test's speed
  const hourAgo = new Date(Date.now() - 3_600_000);
  utimesSync(path.join(native.dataDir, 'backups', '一单.db'), hourAgo, hourAgo);
  await page.reload();
  await textOf(page, '#bkList .bk:first-child .name', '一单.db');

  page.once('dialog', (d) => d.accept());
  const reloaded = page.waitForEvent('load', { timeout: 5000 });
  await page.click('#bkList .bk:first-child button');
  await textOf(page, '#toast', '已恢复，正在重新载入…');
  await reloaded;
  await page.waitForFunction(() => document.querySelectorAll('#bkList .bk').length === 2);
  assert.match(await page.textContent('#bkList .bk:first-child .name'), /^before-restore-\d+\.db$/);
  const orders = await native.host('list_orders', { limit: 50, onlyPending: false });
  assert.deepEqual(orders.map((o) => o.client_no), [kept.client_no]);
});

test('the folder buttons name their failure; the sync buttons go to the sync tab', async () => {
  const { page } = await env.open('settings.html', {
    replies: {
      open_data_dir: { error: 'No such file or directory (os error 2)' },
      open_backup_dir: { error: 'Permission denied (os error 13)' },
    },
  });
  await started(page);
  await page.click('#bOpenData');
  await textOf(page, '#toast', '打开失败：No such file or directory (os error 2)');
  await page.click('#bOpenBackup');
  await textOf(page, '#toast', '打开失败：Permission denied (os error 13)');
  const messages = await catchMessages(page);
  await page.click('#bOpenSync');
  await page.waitForFunction(() => window.__seen.length > 0);
  assert.deepEqual((await messages()).map((m) => m.data), [{ __nav: 'sync' }]);
});

test('sizes and times as the page shows them', async () => {
  const { page } = await env.open('settings.html', { native: 'none' });
  const sizes = [[0, '1 KB'], [null, '1 KB'], [512, '1 KB'], [1536, '2 KB'], [1048576, '1024 KB'], [1048577, '1.0 MB'], [5767168, '5.5 MB']];
  for (const [n, want] of sizes) assert.equal(await page.evaluate((x) => kb(x), n), want, `kb(${n})`);
  const times = [[[2026, 0, 5, 7, 3], '2026-01-05 07:03'], [[2026, 11, 31, 23, 59], '2026-12-31 23:59']];
  for (const [parts, want] of times) {
    assert.equal(await page.evaluate((p) => fmtTime(new Date(...p).getTime() / 1000), parts), want);
  }
  for (const v of [0, null, undefined]) assert.equal(await page.evaluate((x) => fmtTime(x), v), '—');
  // outside the program the local rows stay empty and saving says why
  assert.equal(await page.textContent('#dGoods'), '—');
  await textOf(page, '#bkList', '还没有备份。建议每周点一次「立即备份一份」。');
  await page.click('#bSaveStore');
  await textOf(page, '#toast', '保存失败：no invoke bridge: 未连接桌面程序');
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
    const { page, native } = await env.open('settings.html', { replies: c.replies, storage: c.storage });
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
  assert.deepEqual((await messages()).filter((m) => '__rail' in m.data),
    [{ data: { __rail: 0 }, origin }, { data: { __rail: 1 }, origin }]);
});

test('native preferences change only when the call succeeds', async () => {
  const cases = [
    {
      click: '#swBoot', cmd: 'set_autostart', args: { on: true }, ok: '已设为开机自动启动',
      fail: '设置失败：写入注册表失败（错误码 13）', failText: '写入注册表失败（错误码 13）',
      state: async (page) => [await page.getAttribute('#swBoot', 'aria-checked'), null],
      before: ['false', null], after: ['true', null],
    },
    {
      click: '#segClose button[data-v="quit"]', cmd: 'set_close_action', args: { mode: 'quit' }, ok: '以后点关闭就完全退出',
      fail: '设置失败：database is locked', failText: 'database is locked',
      state: async (page) => [await page.locator('#segClose button.on').allTextContents(), null],
      before: [['收进托盘'], null], after: [['直接退出'], null],
    },
    {
      click: '#segZoom button[data-v="1.25"]', cmd: 'set_zoom', args: { scale: 1.25 }, ok: '界面已缩放到 125%',
      fail: '缩放失败：no web view', failText: 'no web view',
      state: async (page) => [await page.locator('#segZoom button.on').allTextContents(), await stored(page, 'zqv_zoom')],
      before: [['100%'], null], after: [['125%'], '1.25'],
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
    assert.deepEqual(native.calls(c.cmd).map((x) => x.args), [c.args, c.args]);
  }
});

test('the update check: an offer as text, no offer, a failure; the button waits for its call', async () => {
  const { page, native } = await env.open('settings.html');
  await started(page);
  const held = native.hold('check_update');
  await page.click('#bCheckUpd');
  assert.equal(await page.textContent('#bCheckUpd'), '正在检查…');
  assert.equal(await page.isDisabled('#bCheckUpd'), true);
  held.resolve({ available: true, current: '2.0.15', version: '2.1.0', notes: '<b>修复</b>打印', date: '2026-12-01 9:05:00.0 +08:00:00' });
  await page.waitForSelector('#updMask', { state: 'visible' });
  assert.equal(await page.textContent('#updTitle'), '发现新版本 v2.1.0');
  assert.equal(await page.textContent('#updMeta'), '当前 v2.0.15 · 发布日期 2026-12-01');
  assert.equal(await page.textContent('#updNotes'), '<b>修复</b>打印');
  assert.equal(await page.textContent('#updStatus'), '点「立即更新」后自动下载安装，装完程序会自己重新打开。');
  assert.equal(await page.textContent('#bCheckUpd'), '检查更新');
  await page.click('#bUpdLater');
  await page.waitForSelector('#updMask', { state: 'hidden' });

  native.reply('check_update', { available: true, current: '2.0.15', version: '2.1.0', notes: '', date: '' });
  await page.click('#bCheckUpd');
  await page.waitForSelector('#updMask', { state: 'visible' });
  assert.equal(await page.textContent('#updMeta'), '当前 v2.0.15');
  assert.equal(await page.textContent('#updNotes'), '本次更新包含问题修复与体验优化。');
  await page.click('#bUpdLater');

  native.reply('check_update', { available: false, current: '2.0.15', version: '2.0.15', notes: '', date: '' });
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
  await native.waitFor('install_update');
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
  assert.deepEqual([await page.isEnabled('#bUpdNow'), await bar(), await page.textContent('#updStatus')], [true, '0%', '']);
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
  page.once('dialog', (d) => d.accept());
  await frame.locator('#bLogout').evaluate((b) => b.click());
  await frame.locator('#toast', { hasText: '已退出登录' }).waitFor();
  // messages from one sender arrive in order, so once this one is in, any leaked one would be too
  await frame.locator('body').evaluate(() => parent.postMessage({ probe: 1 }, '*'));
  await page.waitForFunction(() => window.__got.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__got), [{ probe: 1 }]);
});

test('the manual and quit buttons', async () => {
  const { page, native } = await env.open('settings.html');
  await started(page);
  await page.click('#bManual');
  await textOf(page, '#toast', '找不到使用说明，请看安装目录');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#bQuit');
  assert.equal(asked, '确定要退出程序吗？退出后收银台将不可用。');
  assert.equal(native.calls('quit_app').length, 0);
  page.once('dialog', (d) => d.accept());
  await page.click('#bQuit');
  await native.waitFor('quit_app');
  assert.equal(await page.textContent('#aPhone'), env.settings.SUPPORT_PHONE);
  assert.equal(await page.textContent('#aVer'), 'v2.0.15');
});
