// The sync centre against the cloud and admin doubles, with the native double and the real store.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';

let env;
let contexts = [];
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });
beforeEach(async () => {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
  env.cloud.reset();
  env.admin.set({ sso: 'none', session: null, page: 'ok' });
});

const DEV = 'ZQV-100001';
const STAMP = /^\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}$/;
const sent = (path) => env.cloud.requests().filter((r) => r.method !== 'OPTIONS' && (!path || r.path === path));
const INTERESTING = new Set(['switch_account', 'purge_demo_goods', 'sync_goods', 'sync_members', 'mark_sync_time', 'list_orders', 'mark_synced']);

async function open(o = {}) {
  if (!o.clock) {
    const r = await env.open('sync.html', o);
    contexts.push(r.context);
    return r;
  }
  // A paused clock, so that only the test moves the page's timers.
  const r = await env.open(null, o);
  contexts.push(r.context);
  await r.page.clock.pauseAt(Date.now() + 1000);
  await r.page.goto(env.appUrl + 'sync.html');
  return r;
}

function account(uid = 'u1') {
  env.cloud.addUser({ id: uid, phone: '13800000001', password: 'pw' });
  const s = env.cloud.session(uid);
  return { zqv_at: s.access_token, zqv_rt: s.refresh_token, zqv_exp: Date.now() + 3_000_000, zqv_uid: uid, zqv_mail: '老板' };
}

const logLines = (page) => page.$$eval('#logs .lg', (ls) => ls.map((l) => [l.lastChild.textContent, l.classList[1]]));
const text = (page, id) => page.textContent('#' + id);

function order(n, o = {}) {
  return {
    id: n, client_no: `${DEV}-${String(n).padStart(6, '0')}-20261215`,
    items_json: JSON.stringify([{ id: 'g01', name: '狗粮', price: 10, qty: 1, unit: '袋' }]), item_count: 1,
    total: 10, discount: 0, payable: 10, paid: 10, pay_method: 'cash', member_id: null, member_name: null,
    balance_after: null, created_at: '2026-12-15 09:30:00', synced: 0, sync_error: null, ...o,
  };
}

test('signed out: the handshake runs once; the sign-in form when the site says no, or after 9 s of silence', async () => {
  for (const sso of ['hang', 'none']) {
    env.admin.set({ sso });
    const before = env.admin.requests().filter((r) => r.path === '/sso-callback.html').length;
    const { page, native } = await open({ clock: true });
    if (sso === 'hang') {
      await page.waitForFunction(() => document.getElementById('acctTxt').textContent === '正在读取浏览器里的登录状态…');
      assert.equal(await page.$$eval('#acctForm input', (i) => i.length), 0);
      await page.clock.runFor(8500);
      assert.equal(await text(page, 'acctTxt'), '正在读取浏览器里的登录状态…');
      await page.clock.runFor(600);
    }
    await page.waitForFunction(() => document.getElementById('acctTxt').textContent === '未登录 · 订单无法补传云端');
    assert.deepEqual(await page.$$eval('#acctForm [id]', (e) => e.map((x) => x.id)), ['acctMail', 'acctPwd', 'bLogin', 'bSso']);
    assert.equal(env.admin.requests().filter((r) => r.path === '/sso-callback.html').length - before, 1);
    assert.equal(await page.$$eval('iframe', (f) => f.length), 0);
    assert.equal(await text(page, 'sPush'), '未登录');
    assert.deepEqual(native.calls().map((c) => c.cmd), ['sync_state']);
  }
});

test('a mobile number refused by the phone grant signs in as the legacy mail, switches, and syncs its own store', async () => {
  const phone = '13800000009';
  env.cloud.addUser({ id: 'shop-9', email: phone + env.settings.LEGACY_MAIL_SUFFIX, password: ' secret ' });
  env.cloud.seed('tenant', [{ id: 12, merchant_name: '琉泽', default_store_id: 34, contact_phone: phone }]);
  env.cloud.seed('goods', [{ id: 1, store_id: 34, name: '猫砂', sale_price: 30 }, { id: 2, store_id: 6, name: '别家的', sale_price: 1 }]);
  const { page, native } = await open();
  await page.waitForSelector('#bLogin');
  await page.fill('#acctMail', ` ${phone} `);
  await page.fill('#acctPwd', ' secret ');
  await page.press('#acctMail', 'Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'acctPwd');
  await page.press('#acctPwd', 'Enter');
  await page.waitForSelector('#bLogout');
  await native.waitFor('switch_account');
  assert.equal(await text(page, 'acctTxt'), `已登录 · ${phone} · 订单可补传`);
  assert.deepEqual(sent('/auth/v1/token').map((r) => r.json),
    [{ password: ' secret ', phone }, { password: ' secret ', email: phone + env.settings.LEGACY_MAIL_SUFFIX }]);
  assert.deepEqual(native.calls('switch_account').map((c) => c.args), [{ uid: 'shop-9', name: phone }]);
  assert.deepEqual((await logLines(page)).at(-1), ['登录成功：' + phone, 'ok']);
  assert.equal(await text(page, 'toast'), '登录成功');

  await page.click('#bSync');
  await page.waitForFunction(() => document.getElementById('bSync').textContent === '立即同步' && !document.getElementById('bSync').disabled);
  assert.equal(sent('/rest/v1/goods')[0].query.split('&').find((p) => p.startsWith('store_id')), 'store_id=eq.34');
  assert.deepEqual(native.calls('sync_goods')[0].args.list.map((g) => g.name), ['猫砂']);
});

test('立即同步: switch, purge, goods then services, members, both stamps, one upload and mark per order', async () => {
  env.cloud.seed('goods', [{ id: 1, store_id: 6, name: '猫粮 <b>2kg</b>', sale_price: 99, member_price: 89, stock_quantity: 5, category_id: 1 }]);
  env.cloud.seed('service_item', [{ id: 7, store_id: 6, name: '洗澡', price: 60, duration: 60 }]);
  env.cloud.seed('profiles', [{ id: 'p1', nickname: '花花', phone: '13900000000', points: 10, level: 2 }]);
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const { page, native } = await open({ storage: account(), replies: { list_orders: [order(1), order(2)] } });
  await page.waitForSelector('#bLogout');
  await page.click('#bSync');
  await page.waitForFunction(() => /同步完成/.test(document.getElementById('logs').textContent));

  assert.deepEqual(native.calls().filter((c) => INTERESTING.has(c.cmd)).map((c) => [c.cmd, c.args.what ?? c.args.clientNo ?? c.args.uid ?? '']), [
    ['switch_account', 'u1'], ['purge_demo_goods', ''], ['sync_goods', ''], ['sync_members', ''],
    ['mark_sync_time', 'goods'], ['mark_sync_time', 'members'], ['list_orders', ''],
    ['mark_synced', order(1).client_no], ['mark_synced', order(2).client_no]]);
  assert.deepEqual(sent().map((r) => r.path), ['/rest/v1/goods', '/rest/v1/service_item', '/rest/v1/profiles',
    '/functions/v1/orders-batch', '/functions/v1/orders-batch']);
  const [c7, c8, c9] = sent();
  assert.equal(c7.query, 'select=id,name,barcode,sale_price,member_price,cost_price,stock_quantity,unit,spec,category_id,' +
    'is_service,main_image,status&store_id=eq.6&limit=2000');
  assert.equal(c8.query, 'select=id,name,category,duration,price,member_price,status&store_id=eq.6&limit=2000');
  assert.equal(c9.query, 'select=id,nickname,phone,points,level,avatar_url&limit=1000');
  for (const r of [c7, c8, c9]) assert.equal(r.headers.authorization, 'Bearer ' + env.settings.CLOUD_KEY);
  assert.deepEqual(native.calls('sync_goods')[0].args.list.map((g) => g.id), ['gd1', 'sv7']);
  assert.deepEqual(env.cloud.orders().map((o) => o.client_order_no), [order(1).client_no, order(2).client_no]);

  const lines = await logLines(page);
  assert.deepEqual(lines.slice(0, 8), [
    ['开始同步', 'info'], ['云端商品 1 条', 'ok'], ['云端服务 1 条', 'ok'], ['已清掉 4 条演示商品', 'info'],
    ['写入本地商品 2 条', 'ok'], ['云端会员 1 位', 'ok'], ['写入本地会员 1 位（余额以本机储值为准）', 'ok'],
    ['待补传 2 笔，开始上传（设备 ZQV-100001）', 'info']]);
  assert.deepEqual(lines.at(-1), ['同步完成：商品 2 条、会员 1 位、补传 2 笔', 'ok']);
  assert.match(await page.$eval('#logs .lg .tm', (e) => e.textContent), /^\d{2}:\d{2}:\d{2}$/);
  assert.equal(await text(page, 'toast'), '同步完成');
});

test('a failed service read goes on, a failed goods read stops, an empty cloud keeps the demo goods', async () => {
  const cases = [
    { name: 'services fail', goods: [{ id: 1, store_id: 6, name: 'a', sale_price: 1 }], fail: ['/rest/v1/service_item', { status: 500 }],
      cmds: ['switch_account', 'purge_demo_goods', 'sync_goods', 'mark_sync_time', 'list_orders'],
      log: ['服务表读取失败，仅同步商品：500 Internal Server Error', 'err'], toast: '同步完成' },
    { name: 'goods fail', goods: [{ id: 1, store_id: 6, name: 'a' }], fail: ['/rest/v1/goods', { status: 503 }],
      cmds: ['switch_account'], log: ['同步中断：503 Service Unavailable', 'err'], toast: '同步失败：503 Service Unavailable' },
    { name: 'services only', goods: [], services: [{ id: 3, store_id: 6, name: '洗澡', price: 50 }],
      cmds: ['switch_account', 'purge_demo_goods', 'sync_goods', 'mark_sync_time', 'list_orders'],
      log: ['写入本地商品 1 条', 'ok'], toast: '同步完成' },
    { name: 'empty cloud', goods: [], cmds: ['switch_account', 'list_orders'],
      log: ['云端没有商品，保留本地演示数据', 'info'], toast: '同步完成' },
  ];
  for (const c of cases) {
    env.cloud.reset();
    env.cloud.seed('goods', c.goods);
    env.cloud.seed('service_item', c.services || []);
    if (c.fail) env.cloud.fail({ path: c.fail[0] }, c.fail[1]);
    const { page, native } = await open({ storage: account() });
    await page.waitForSelector('#bLogout');
    await page.click('#bSync');
    await page.waitForFunction(() => /同步完成|同步中断/.test(document.getElementById('logs').textContent));
    await page.waitForFunction(() => !document.getElementById('bSync').disabled);
    assert.deepEqual(native.calls().filter((x) => INTERESTING.has(x.cmd)).map((x) => x.cmd), c.cmds, c.name);
    assert.ok((await logLines(page)).some((l) => l[0] === c.log[0] && l[1] === c.log[1]), c.name);
    assert.equal(await text(page, 'toast'), c.toast, c.name);
  }
});

test('retry: an unregistered device is named, three failures stop the run, both run buttons wait for it', async () => {
  const orders = [1, 2, 3, 4].map((n) => order(n, n === 1 ? { sync_error: 'earlier' } : {}));
  const { page, native } = await open({ storage: account() });
  await page.waitForSelector('#bLogout');
  const held = native.hold('list_orders');
  await page.click('#bRetry');
  await native.waitFor('list_orders');
  assert.deepEqual(await page.evaluate(() => ['bSync', 'bRetry'].map((id) => document.getElementById(id).disabled)), [true, true]);
  assert.equal(await text(page, 'bRetry'), '重试中…');
  held.resolve(orders);
  await page.waitForFunction(() => document.getElementById('bRetry').textContent === '重试失败');
  const msg = `设备 ${DEV} 未在后台登记，请联系管理员登记收银设备`;
  assert.deepEqual(native.calls('mark_synced').map((c) => c.args),
    [1, 2, 3].map((n) => ({ clientNo: order(n).client_no, ok: false, err: msg })));
  assert.equal(sent('/functions/v1/orders-batch').length, 3);
  const lines = await logLines(page);
  assert.deepEqual(lines.slice(-3), [['第 3 笔失败：' + msg, 'err'], ['连续失败 3 笔，本次停止补传', 'err'],
    ['补传完成：成功 0 笔，失败 3 笔', 'err']]);
  assert.deepEqual(await page.evaluate(() => ['bSync', 'bRetry'].map((id) => document.getElementById(id).disabled)), [false, false]);
});

test('connection test up and down; a cloud error with markup shows as text', async () => {
  const { page } = await open({ storage: account() });
  await page.waitForSelector('#bLogout');
  await page.click('#bTest');
  await page.waitForFunction(() => /连接正常/.test(document.getElementById('logs').textContent));
  const [c10] = sent('/rest/v1/goods');
  assert.equal(c10.query, 'select=id&store_id=eq.6&limit=1');
  assert.match((await logLines(page)).at(-1)[0], /^连接正常，往返 \d+ms$/);
  assert.equal(await text(page, 'toast'), '云端连接正常');

  env.cloud.fail({ path: '/rest/v1/goods' }, { status: 502, statusText: '<img src=x onerror=alert(1)>' });
  await page.click('#bTest');
  await page.waitForFunction(() => /连接失败/.test(document.getElementById('logs').textContent));
  assert.deepEqual((await logLines(page)).at(-1), ['连接失败：502 <img src=x onerror=alert(1)>', 'err']);
  assert.equal(await page.$$eval('#logs img', (i) => i.length), 0);
  assert.equal(await text(page, 'toast'), '连接失败：502 <img src=x onerror=alert(1)>');
  assert.equal(await page.evaluate(() => document.getElementById('bTest').disabled), false);
});

test('a single sign-on message from another origin is ignored; the real one signs in and switches first', async () => {
  env.cloud.addUser({ id: 'site-u', email: 'shop7' + env.settings.LEGACY_MAIL_SUFFIX, password: 'pw' });
  const site = env.cloud.session('site-u');
  env.admin.set({ sso: 'hang', session: site });
  const hostile = env.adminOrigin.replace('localhost', '127.0.0.1') + '/hostile.html';
  const { page, native } = await open({ clock: true });
  await page.evaluate((src) => {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
  }, hostile);
  await page.waitForFunction(() => document.getElementById('acctTxt').textContent === '正在读取浏览器里的登录状态…');
  for (let i = 0; i < 100 && !env.admin.reports().some((r) => r.reach); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(env.admin.reports().some((r) => r.reach), 'the hostile page ran');
  await page.clock.runFor(9100);
  await page.waitForFunction(() => document.getElementById('acctTxt').textContent === '未登录 · 订单无法补传云端');
  assert.equal(await page.evaluate(() => localStorage.getItem('zqv_at')), null);
  assert.ok(env.admin.requests().some((r) => r.path === '/hostile.html'));
  assert.deepEqual(native.calls('switch_account'), []);

  env.admin.set({ sso: 'session', session: site });
  await page.click('#bSso');
  await page.waitForSelector('#bLogout');
  assert.equal(await text(page, 'acctTxt'), '已登录 · shop7 · 订单可补传');
  assert.deepEqual(native.calls('switch_account').map((c) => c.args), [{ uid: 'site-u', name: 'shop7' }]);
  assert.equal(await text(page, 'toast'), '已同步浏览器里的登录状态');
});

test('cloud rows map to local records as the table says, non-finite numbers as 0', async () => {
  env.cloud.seed('goods', [
    { id: 1, store_id: 6, name: '狗粮', barcode: '690', sale_price: 100, member_price: 90, cost_price: 60, stock_quantity: 8,
      unit: '袋', spec: '2kg', category_id: 2, is_service: false, main_image: 'http://img/1.png', status: 0 },
    { id: 2, store_id: 6, name: '洗护套餐', barcode: '', sale_price: '50', member_price: 0, category_id: 1, is_service: true },
    { id: 3, store_id: 6, name: '怪数', sale_price: 'abc', member_price: 'Infinity', cost_price: 'NaN', stock_quantity: '1e999', category_id: 99, status: 'x' },
  ]);
  env.cloud.seed('service_item', [
    { id: 5, store_id: 6, name: '美容', category: '美容', duration: 60, price: 120, member_price: 100, status: 1 },
    { id: 6, store_id: 6, name: '寄养', price: 80, member_price: null },
  ]);
  env.cloud.seed('profiles', [
    { id: 'p1', nickname: '花花', phone: '13900000000', points: 12, level: 3, avatar_url: 'http://a' },
    { id: 'p2', nickname: null, phone: '', points: null, level: 0 },
  ]);
  const { page, native } = await open({ storage: account() });
  await page.waitForSelector('#bLogout');
  await page.click('#bSync');
  await page.waitForFunction(() => /同步完成/.test(document.getElementById('logs').textContent));
  const goods = native.calls('sync_goods')[0].args.list;
  for (const g of goods) assert.match(g.updated_at, STAMP);
  assert.deepEqual(goods.map((g) => ({ ...g, updated_at: undefined })).map((g) => JSON.stringify(g)), [
    { id: 'gd1', name: '狗粮', barcode: '690', price: 100, member_price: 90, cost: 60, stock: 8, unit: '袋', category: '宠物零食', spec: '2kg', image: 'http://img/1.png', status: 0 },
    { id: 'gd2', name: '洗护套餐', barcode: null, price: 50, member_price: 50, cost: 0, stock: 0, unit: '件', category: '洗护服务', spec: null, image: null, status: 1 },
    { id: 'gd3', name: '怪数', barcode: null, price: 0, member_price: 0, cost: 0, stock: 0, unit: '件', category: '商品', spec: null, image: null, status: 1 },
    { id: 'sv5', name: '美容', barcode: null, price: 120, member_price: 100, cost: 0, stock: 999, unit: '次', category: '美容', spec: '60 分钟', image: null, status: 1 },
    { id: 'sv6', name: '寄养', barcode: null, price: 80, member_price: 80, cost: 0, stock: 999, unit: '次', category: '服务', spec: null, image: null, status: 1 },
  ].map((g) => JSON.stringify(g)));
  assert.deepEqual(native.calls('sync_members')[0].args.list, [
    { id: 'p1', name: '花花', phone: '13900000000', balance: 0, points: 12, level: 'Lv3', pets: null, updated_at: null },
    { id: 'p2', name: '会员', phone: null, balance: 0, points: 0, level: '会员', pets: null, updated_at: null },
  ]);
});

test('real store: a download leaves exactly the cloud goods in the account database; uploading twice keeps one row per order', async () => {
  env.cloud.seed('goods', [{ id: 1, store_id: 6, name: '猫粮', sale_price: 99, member_price: 89, stock_quantity: 5, category_id: 1 }]);
  env.cloud.seed('service_item', [{ id: 7, store_id: 6, name: '洗澡', price: 60, duration: 45 }]);
  env.cloud.seed('profiles', [{ id: 'm01', nickname: '甲某云', phone: '13800001111', points: 5, level: 1 },
    { id: 'p-new', nickname: '新会员', phone: '13700000000', points: 0 }]);
  const { page, native } = await open({ native: 'real', storage: account('shop-real') });
  await page.waitForSelector('#bLogout');
  await page.click('#bSync');
  await page.waitForFunction(() => /同步完成|同步中断/.test(document.getElementById('logs').textContent));
  assert.deepEqual((await logLines(page)).at(-1), ['同步完成：商品 2 条、会员 2 位、补传 0 笔', 'ok']);

  const info = await native.host('account_info');
  assert.deepEqual([info.uid, info.is_guest, info.db_path.endsWith('/data/shop-real.db')], ['shop-real', false, true]);
  const stock = await native.host('list_stock', { kw: '', lowOnly: false });
  assert.deepEqual(stock.map((g) => [g.id, g.name, g.price, g.member_price, g.category, g.spec]).sort(),
    [['gd1', '猫粮', 99, 89, '宠物食品', null], ['sv7', '洗澡', 60, 60, '服务', '45 分钟']]);
  const members = Object.fromEntries((await native.host('list_members', { kw: '' })).map((m) => [m.id, m]));
  // The demonstration members came over with the guest's data; downloads never delete members.
  assert.deepEqual(Object.keys(members).sort(), ['m01', 'm02', 'm03', 'm04', 'm05', 'm06', 'p-new']);
  assert.deepEqual([members.m01.name, members.m01.balance, members['p-new'].balance, members['p-new'].level], ['甲某云', 500, 0, '会员']);
  const state = await native.host('sync_state');
  assert.ok(state.last_goods_at && state.last_members_at);
  assert.equal(state.demo_goods, 0);

  // Two orders, uploaded by this page and by a second run at the same moment.
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: await native.host('device_no'), status: 'active' }]);
  for (const id of ['gd1', 'sv7']) {
    await native.host('checkout', { req: { items: [{ id, name: id, price: 1, qty: 1, unit: '件' }], pay_method: 'cash', paid: 1, discount: 0 } });
  }
  env.cloud.fail({ path: '/functions/v1/orders-batch' }, { delay: 300 });
  const other = page.evaluate(() => flushOrders(true));
  await page.click('#bRetry');
  await other;
  await page.waitForFunction(() => document.getElementById('bRetry').textContent === '重试失败');
  assert.equal(sent('/functions/v1/orders-batch').length, 4);
  assert.equal(env.cloud.orders().length, 2);
  assert.deepEqual((await native.host('sync_state')).pending, 0);
  assert.equal(await text(page, 'kPend'), '0');
});

test('tiles and chips follow the local figures and the stored sign-in', async () => {
  const { page, native } = await open({ storage: account() });
  await page.waitForSelector('#bLogout');
  const base = { goods_count: 14, member_count: 6, demo_goods: 14, pending: 0, failed: 0, last_goods_at: null,
    last_members_at: null, device_no: 'ZQV-200002', store_name: '琉泽旗舰店' };
  const cases = [
    [{}, ['14', '6', '0', '0', '—', '14', '—', '0'], ['仅演示数据 wait', '仅演示数据 wait', '已全部上传 ok', '本地可用 ok']],
    [{ goods_count: 0, member_count: 0, demo_goods: 0 }, ['0', '0', '0', '0', '—', '0', '—', '0'],
      ['未同步 none', '未同步 none', '已全部上传 ok', '本地可用 ok']],
    [{ last_goods_at: '2026-12-15 10:00', last_members_at: '2026-12-15 10:01', demo_goods: 0, pending: 3 },
      ['14', '6', '3', '0', '2026-12-15 10:00', '0', '2026-12-15 10:01', '3'], ['已同步 ok', '已同步 ok', '3 笔待传 wait', '本地可用 ok']],
    [{ pending: 5, failed: 2 }, ['14', '6', '5', '2', '—', '14', '—', '5'], ['仅演示数据 wait', '仅演示数据 wait', '2 笔失败 err', '本地可用 ok']],
    [{ pending: 5, failed: 2, expired: true }, ['14', '6', '5', '2', '—', '14', '—', '5'], ['仅演示数据 wait', '仅演示数据 wait', '未登录 none', '本地可用 ok']],
  ];
  for (const [over, tiles, chips] of cases) {
    native.reply('sync_state', { ...base, ...over, expired: undefined });
    if (over.expired) await page.evaluate(() => { localStorage.zqv_exp = '1'; });
    await page.evaluate(() => refresh());
    assert.deepEqual(await page.evaluate(() => ['kGoods', 'kMem', 'kPend', 'kFail', 'tGoods', 'dGoods', 'tMem', 'pPush']
      .map((id) => document.getElementById(id).textContent)), tiles, JSON.stringify(over));
    assert.deepEqual(await page.evaluate(() => ['sGoods', 'sMem', 'sPush', 'sBal']
      .map((id) => { const e = document.getElementById(id); return e.textContent + ' ' + e.classList[1]; })), chips, JSON.stringify(over));
  }
  assert.equal(await page.evaluate(() => CLOUD.deviceNo), 'ZQV-200002');
});

test('sign-out clears the session; with the site still signed in the bar comes back through the handshake', async () => {
  env.cloud.addUser({ id: 'site-u', email: 'shop7' + env.settings.LEGACY_MAIL_SUFFIX, password: 'pw' });
  const site = env.cloud.session('site-u');
  env.admin.set({ sso: 'session', session: site });
  const { page, native, errors } = await open({ storage: account() });
  await page.waitForSelector('#bLogout');
  await page.click('#bLogout');
  assert.equal(await text(page, 'toast'), '已退出登录');
  await page.waitForFunction(() => /已登录 · shop7/.test(document.getElementById('acctTxt').textContent));
  assert.deepEqual(await page.evaluate(() => ['zqv_uid', 'zqv_rt', 'zqv_mail'].map((k) => localStorage.getItem(k))),
    ['site-u', site.refresh_token, 'shop7']);
  assert.deepEqual(native.calls('switch_account').map((c) => c.args), [{ uid: 'site-u', name: 'shop7' }]);
  assert.deepEqual((await logLines(page)).filter((l) => /网页后台/.test(l[0])), [['已从网页后台同步登录', 'info'], ['已从网页后台同步登录', 'ok']]);
  assert.deepEqual(errors, []);
});
