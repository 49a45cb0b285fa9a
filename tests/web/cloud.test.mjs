// The cloud client on a bare page of the app origin, against the cloud and admin doubles.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });
let contexts = [];
beforeEach(async () => {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
  env.cloud.reset();
  env.admin.set({ sso: 'session', session: null, page: 'ok' });
});

const DEV = 'ZQV-100001';
const sent = () => env.cloud.requests().filter((r) => r.method !== 'OPTIONS');
async function open(storage = {}, o = {}) {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
  const r = await env.open('/__test/cloud.html' + (o.query || ''), { storage, ...o });
  contexts.push(r.context);
  return r;
}
const logs = (page) => page.evaluate(() => window.logs);

function signedIn(uid = 'u1', extra = {}) {
  env.cloud.addUser({ id: uid, phone: '13800000001', password: 'pw', ...extra });
  const s = env.cloud.session(uid);
  return { s, storage: { zqv_at: s.access_token, zqv_rt: s.refresh_token, zqv_exp: Date.now() + 3_000_000, zqv_uid: uid } };
}

function order(n, o = {}) {
  return {
    id: n, client_no: `${DEV}-${String(n).padStart(6, '0')}-20261215`,
    items_json: JSON.stringify([{ id: 'g01', name: '狗粮', price: 10, qty: 2, unit: '袋' }]),
    item_count: 1, total: 20, discount: 0, payable: 20, paid: 20, pay_method: 'cash',
    member_id: null, member_name: null, balance_after: null, created_at: '2026-12-15 09:30:00',
    synced: 0, sync_error: null, ...o,
  };
}

test('sign-in tries the identities in order, one exact body each, and fails with its branch text', async () => {
  const { LEGACY_MAIL_SUFFIX: LEG, PLATFORM_MAIL_SUFFIX: PLAT } = env.settings;
  const { page } = await open();
  const cases = [
    { acct: '13800000001', user: { email: '13800000001' + LEG }, ok: true,
      bodies: [{ password: 'pw', phone: '13800000001' }, { password: 'pw', email: '13800000001' + LEG }] },
    { acct: '13800000002', error: '手机号或密码不对',
      bodies: [{ password: 'pw', phone: '13800000002' }, { password: 'pw', email: '13800000002' + LEG },
        { password: 'pw', email: '13800000002' + PLAT }] },
    { acct: 'boss@x.cn', error: '邮箱或密码不对', bodies: [{ password: 'pw', email: 'boss@x.cn' }] },
    { acct: 'shop1', error: '账号或密码不对',
      bodies: [{ password: 'pw', email: 'shop1' + LEG }, { password: 'pw', email: 'shop1' + PLAT }] },
    { acct: '@shop1', error: '账号或密码不对',
      bodies: [{ password: 'pw', email: '@shop1' + LEG }, { password: 'pw', email: '@shop1' + PLAT }] },
    { acct: '  shop2 ', pw: ' p w ', user: { email: 'shop2' + PLAT, password: ' p w ' }, ok: true,
      bodies: [{ password: ' p w ', email: 'shop2' + LEG }, { password: ' p w ', email: 'shop2' + PLAT }] },
    { acct: '', error: '请输入商家账号', bodies: [] },
    { acct: 'shop1', pw: '', error: '请输入密码', bodies: [] },
  ];
  for (const c of cases) {
    env.cloud.reset();
    if (c.user) env.cloud.addUser({ id: 'uid-' + c.acct.trim(), password: 'pw', ...c.user });
    const got = await page.evaluate(([a, p]) => signIn(a, p).then(() => 'ok', (e) => e.message), [c.acct, c.pw ?? 'pw']);
    assert.equal(got, c.ok ? 'ok' : c.error, c.acct);
    const reqs = sent().filter((r) => r.path === '/auth/v1/token');
    assert.deepEqual(reqs.map((r) => r.body), c.bodies.map((b) => JSON.stringify(b)), c.acct);
    for (const r of reqs) {
      assert.equal(r.query, 'grant_type=password');
      assert.equal(r.headers.apikey, env.settings.CLOUD_KEY);
      assert.equal(r.headers['content-type'], 'application/json');
      assert.equal(r.headers.authorization, undefined);
    }
    if (c.ok) {
      assert.deepEqual(await page.evaluate(() => [localStorage.zqv_mail, localStorage.zqv_uid]), [c.acct.trim(), 'uid-' + c.acct.trim()]);
    }
  }

  // With the network down every branch ends in its own text.
  env.cloud.reset();
  env.cloud.fail({ path: '/auth/v1/token' }, { reset: true });
  for (const [acct, text] of [['13800000001', '手机号或密码不对'], ['a@b.cn', '邮箱或密码不对'], ['shop', '账号或密码不对']]) {
    assert.equal(await page.evaluate((a) => login(a, 'pw').catch((e) => e.message), acct), text);
  }
});

test('signIn stores the session, resolves tenant and store by the URL-encoded phone, and tells the page', async () => {
  env.cloud.addUser({ id: 'u1', phone: '+86 13800000001', email: 'boss' + env.settings.LEGACY_MAIL_SUFFIX, password: 'pw',
    user_metadata: { nickname: '小店' } });
  env.cloud.seed('tenant', [{ id: 12, merchant_name: '琉泽', default_store_id: 34, contact_phone: '+86 13800000001' }]);
  const { page } = await open();
  await page.evaluate(() => signIn('boss', 'pw'));
  const c3 = sent().find((r) => r.path === '/rest/v1/tenant');
  assert.equal(c3.query, 'select=id,merchant_name,default_store_id&contact_phone=eq.%2B86%2013800000001&limit=1');
  assert.equal(c3.headers.authorization, 'Bearer ' + env.settings.CLOUD_KEY);
  assert.equal(c3.headers.accept, 'application/json');
  const state = await page.evaluate(() => ({
    store: CLOUD.storeId, tenant: CLOUD.tenantId, auth: authChanges,
    keys: ['zqv_store', 'zqv_tenant', 'zqv_mail', 'zqv_uid', 'zqv_uname'].map((k) => localStorage.getItem(k)),
    expIn: Number(localStorage.zqv_exp) - Date.now(),
  }));
  assert.deepEqual({ ...state, expIn: undefined },
    { store: 34, tenant: 12, auth: 1, keys: ['34', '12', 'boss', 'u1', '小店'], expIn: undefined });
  assert.ok(state.expIn > 3470_000 && state.expIn <= 3480_000, String(state.expIn));

  // A tenant row whose ids are not plain integers changes nothing.
  env.cloud.seed('tenant', [{ id: '12;x', merchant_name: 'x', default_store_id: '7&select=*', contact_phone: '13900000000' }]);
  await page.evaluate(() => resolveStore({ user: { phone: '13900000000' } }));
  assert.deepEqual(await page.evaluate(() => [CLOUD.storeId, CLOUD.tenantId, localStorage.zqv_store]), [34, 12, '34']);

  // A failed read keeps what is stored and says so.
  env.cloud.fail({ path: '/rest/v1/tenant' }, { status: 503 });
  assert.equal(await page.evaluate(() => resolveStore({ user: { phone: '13900000000' } })), null);
  assert.deepEqual((await logs(page)).at(-1), ['门店信息没取到，沿用本机设置：503 Service Unavailable', 'warn']);
});

test('store and tenant ids read from storage must be plain safe integers', async () => {
  const cases = [
    [{ zqv_store: '42', zqv_tenant: '12' }, [42, 12]],
    [{ zqv_store: '6&select=*', zqv_tenant: '1.5' }, [6, 0]],
    [{ zqv_store: '-3', zqv_tenant: '9007199254740993' }, [6, 0]],
    [{ zqv_store: '0', zqv_tenant: 'abc' }, [0, 0]],
    [{}, [6, 0]],
  ];
  for (const [storage, want] of cases) {
    const { page } = await open(storage);
    assert.deepEqual(await page.evaluate(() => [CLOUD.storeId, CLOUD.tenantId]), want, JSON.stringify(storage));
  }
});

test('an expired session refreshes once per document with rotation; only a refusal signs out', async () => {
  const { s } = signedIn();
  const expired = { zqv_at: 'old-token', zqv_rt: s.refresh_token, zqv_exp: Date.now() - 1000, zqv_mail: 'boss' };
  let { page } = await open(expired);
  const tokens = await page.evaluate(() => Promise.all([ensureToken(), ensureToken(), bootSession()]));
  const c2 = sent().filter((r) => r.path === '/auth/v1/token');
  assert.equal(c2.length, 1);
  assert.equal(c2[0].query, 'grant_type=refresh_token');
  assert.equal(c2[0].body, JSON.stringify({ refresh_token: s.refresh_token }));
  assert.equal(c2[0].headers.authorization, undefined);
  const stored = await page.evaluate(() => [localStorage.zqv_at, localStorage.zqv_rt, localStorage.zqv_mail, authChanges]);
  assert.deepEqual(tokens, [stored[0], stored[0], true]);
  assert.notEqual(stored[1], s.refresh_token);
  assert.deepEqual(stored.slice(2), ['boss', 1]);
  // The used refresh token is spent.
  const again = await fetch(env.cloud.url + '/auth/v1/token?grant_type=refresh_token', {
    method: 'POST', headers: { apikey: env.cloud.key }, body: JSON.stringify({ refresh_token: s.refresh_token }) });
  assert.equal(again.status, 400);

  const cases = [
    { spec: { reset: true }, kept: true },
    { spec: { status: 503 }, kept: true },
    { spec: { status: 400, body: { error: 'invalid_grant', error_description: 'Invalid Refresh Token' } }, kept: false },
  ];
  for (const c of cases) {
    env.cloud.clearFailures();
    env.cloud.fail({ path: '/auth/v1/token' }, c.spec);
    ({ page } = await open(expired));
    assert.equal(await page.evaluate(() => ensureToken()), null);
    const after = await page.evaluate(() => [localStorage.getItem('zqv_at'), localStorage.getItem('zqv_rt'), authChanges]);
    const last = (await logs(page)).at(-1);
    if (c.kept) {
      assert.deepEqual(after, ['old-token', s.refresh_token, 0], JSON.stringify(c.spec));
      assert.equal(last[1], 'warn');
    } else {
      assert.deepEqual(after, [null, null, 1]);
      assert.deepEqual(last, ['登录已过期，请重新登录：Invalid Refresh Token', 'err']);
    }
  }

  // A refusal that arrives after another document stored a new session leaves that session alone.
  env.cloud.clearFailures();
  env.cloud.fail({ path: '/auth/v1/token' }, { delay: 500, status: 400, body: { error: 'invalid_grant' } });
  ({ page } = await open(expired));
  const got = await page.evaluate(async () => {
    const p = ensureToken();
    await new Promise((r) => setTimeout(r, 100));
    localStorage.zqv_at = 'other-doc';
    localStorage.zqv_rt = 'other-rt';
    localStorage.zqv_exp = String(Date.now() + 600_000);
    return [await p, localStorage.zqv_rt, authChanges];
  });
  assert.deepEqual(got, ['other-doc', 'other-rt', 0]);
});

test('flushOrders sends each pending order alone with the exact body and marks it once', async () => {
  const { s, storage } = signedIn();
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const o1 = order(1, {
    items_json: JSON.stringify([{ id: 'g01', name: '狗粮', price: 10, qty: 2, unit: '袋' }, { id: 's01', name: '洗护', price: 80, qty: 1, unit: '次' }]),
    item_count: 2, total: 100, discount: 5, payable: 95, paid: 95, pay_method: 'balance', member_id: 'm01',
    member_name: '甲某', balance_after: 405,
  });
  const o2 = order(2, { items_json: 'not json', member_id: '', member_name: '' });
  const o3 = order(3, { sync_error: '上次失败' });
  const { page, native } = await open(storage, { replies: { list_orders: [o1, o2, o3] } });
  assert.equal(await page.evaluate(() => flushOrders()), 2);

  const reqs = sent();
  assert.deepEqual(reqs.map((r) => r.method + ' ' + r.path),
    ['GET /rest/v1/pos_device', 'POST /functions/v1/orders-batch', 'POST /functions/v1/orders-batch']);
  assert.equal(reqs[0].query, 'select=device_no,status&store_id=eq.6&status=eq.active');
  for (const r of reqs) {
    assert.equal(r.headers.apikey, env.settings.CLOUD_KEY);
    assert.equal(r.headers.authorization, 'Bearer ' + s.access_token);
  }
  assert.equal(reqs[1].headers['content-type'], 'application/json');
  assert.equal(reqs[1].body, '{"device_no":"ZQV-100001","orders":[{"client_order_no":"ZQV-100001-000001-20261215",' +
    '"store_id":6,"items":[{"goods_id":"g01","name":"狗粮","qty":2,"price":10},{"goods_id":"s01","name":"洗护","qty":1,"price":80}],' +
    '"item_count":2,"total_amount":100,"discount_amount":5,"payable_amount":95,"paid_amount":95,"pay_method":"balance",' +
    '"member_id":"m01","member_name":"甲某","balance_after":405,"operator":null,"device_no":"ZQV-100001","remark":null,' +
    '"created_at":"2026-12-15 09:30:00","source":"client"}]}');
  const second = JSON.parse(reqs[2].body).orders[0];
  assert.deepEqual([second.items, second.member_id, second.member_name], [[], null, null]);

  assert.deepEqual(native.calls(), [
    { cmd: 'device_no', args: {} },
    { cmd: 'list_orders', args: { limit: 200, onlyPending: true } },
    { cmd: 'mark_synced', args: { clientNo: o1.client_no, ok: true, err: null } },
    { cmd: 'mark_synced', args: { clientNo: o2.client_no, ok: true, err: null } },
  ]);
  assert.deepEqual(await logs(page), [
    ['待补传 2 笔，开始上传（设备 ZQV-100001）', 'info'], ['补传完成：成功 2 笔，失败 0 笔', 'ok']]);
  assert.equal(await page.evaluate(() => localStorage.zqv_dev), DEV);

  // The retry run sends all three; the cloud still holds one row per order number.
  assert.equal(await page.evaluate(() => flushOrders(true)), 3);
  assert.equal(sent().filter((r) => r.path === '/rest/v1/pos_device').length, 1);
  assert.deepEqual(env.cloud.orders().map((o) => o.client_order_no).sort(), [o1, o2, o3].map((o) => o.client_no));
});

test('flushOrders: three failures in a row stop the run; 403 names the device; 401 stops without marking', async () => {
  const { storage } = signedIn();
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const seven = [1, 2, 3, 4, 5, 6, 7].map((n) => order(n));
  env.cloud.fail({ path: '/functions/v1/orders-batch' }, [{ status: 500 }, { status: 500 }, null, { status: 500 }, { status: 500 }, { status: 500 }]);
  let { page, native } = await open(storage, { replies: { list_orders: seven } });
  assert.equal(await page.evaluate(() => flushOrders()), 1);
  assert.equal(sent().filter((r) => r.path === '/functions/v1/orders-batch').length, 6);
  assert.deepEqual(native.calls('mark_synced').map((c) => [c.args.clientNo.slice(-15, -9), c.args.ok, c.args.err]), [
    ['000001', false, '500 scripted failure'], ['000002', false, '500 scripted failure'], ['000003', true, null],
    ['000004', false, '500 scripted failure'], ['000005', false, '500 scripted failure'], ['000006', false, '500 scripted failure']]);
  assert.deepEqual((await logs(page)).slice(-3), [
    ['第 6 笔失败：500 scripted failure', 'err'], ['连续失败 3 笔，本次停止补传', 'err'], ['补传完成：成功 1 笔，失败 5 笔', 'ok']]);

  const devMsg = `设备 ${DEV} 未在后台登记，请联系管理员登记收银设备`;
  const cases = [
    { spec: { status: 403, body: { error: 'forbidden' } }, err: devMsg },
    { spec: { status: 400, body: { error: 'Device Not Registered for store' } }, err: devMsg },
    { spec: { status: 502, body: { message: 'x'.repeat(300) } }, err: ('502 ' + 'x'.repeat(300)).slice(0, 160) },
  ];
  for (const c of cases) {
    env.cloud.clearFailures();
    env.cloud.fail({ path: '/functions/v1/orders-batch' }, c.spec);
    ({ page, native } = await open(storage, { replies: { list_orders: [order(1)] } }));
    assert.equal(await page.evaluate(() => flushOrders()), 0);
    assert.deepEqual(native.calls('mark_synced').map((x) => x.args), [{ clientNo: order(1).client_no, ok: false, err: c.err }]);
    assert.deepEqual((await logs(page)).at(-1), ['补传完成：成功 0 笔，失败 1 笔', 'err']);
  }

  env.cloud.clearFailures();
  env.cloud.clearRequests();
  env.cloud.fail({ path: '/functions/v1/orders-batch' }, { status: 401, body: { error: 'JWT expired' } });
  ({ page, native } = await open(storage, { replies: { list_orders: [order(1), order(2)] } }));
  assert.equal(await page.evaluate(() => flushOrders()), 0);
  assert.equal(sent().filter((r) => r.path === '/functions/v1/orders-batch').length, 1);
  assert.deepEqual(native.calls('mark_synced'), []);

  // Signed out: nothing is read or sent. Only failed orders, no retry flag: they are skipped and counted.
  env.cloud.clearRequests();
  ({ page, native } = await open({}, { replies: { list_orders: [order(1)] } }));
  assert.equal(await page.evaluate(() => flushOrders()), 0);
  assert.deepEqual([native.calls(), sent(), await logs(page)], [[], [], [['未登录，本次跳过订单补传', 'warn']]]);
  ({ page, native } = await open(storage, { replies: { list_orders: [order(1, { sync_error: 'a' }), order(2, { sync_error: 'b' })] } }));
  assert.equal(await page.evaluate(() => flushOrders()), 0);
  assert.deepEqual((await logs(page)).at(-1), ['没有新订单，2 笔此前失败的单可点「重试失败」', 'info']);
});

test('the upload device is the local number when registered, else the first registered one', async () => {
  const { s, storage } = signedIn();
  const { page } = await open(storage);
  const cases = [
    [[], null, DEV],
    [['ZQV-9', DEV], null, DEV],
    [['ZQV-9', 'ZQV-8'], null, 'ZQV-9'],
    [['ZQV-9'], { status: 500 }, DEV],
  ];
  for (const [nos, failure, want] of cases) {
    env.cloud.clearFailures();
    env.cloud.seed('pos_device', nos.map((d, i) => ({ id: i, store_id: 6, device_no: d, status: 'active' })));
    if (failure) env.cloud.fail({ path: '/rest/v1/pos_device' }, failure);
    assert.equal(await page.evaluate((t) => { CLOUD.deviceNo = ''; return ensureDevice(t); }, s.access_token), want, nos.join());
  }
  // A stored number is used from then on without asking.
  env.cloud.clearRequests();
  const next = await open({ ...storage, zqv_dev: 'ZQV-7' });
  assert.equal(await next.page.evaluate((t) => ensureDevice(t), s.access_token), 'ZQV-7');
  assert.deepEqual(sent(), []);
});

test('single sign-on takes the site session only from the sign-on frame of a site origin', async () => {
  env.cloud.addUser({ id: 'u2', email: 'shop9' + env.settings.LEGACY_MAIL_SUFFIX, password: 'pw' });
  const site = env.cloud.session('u2');
  const before = { zqv_rt: 'stored-rt', zqv_uid: 'u2', zqv_mail: 'old' };
  const pull = (page, ms = 3000) => page.evaluate((t) => ssoPull(t).then((ok) => ({
    ok, frames: document.querySelectorAll('iframe').length, now: Date.now(),
    at: localStorage.getItem('zqv_at'), rt: localStorage.getItem('zqv_rt'), exp: Number(localStorage.zqv_exp), mail: localStorage.zqv_mail,
  })), ms);

  const inSecs = (n) => Math.floor(Date.now() / 1000) + n;
  const cases = [
    { session: () => ({ ...site, expires_at: inSecs(3600) }), ok: true, rt: site.refresh_token, life: 3600 },
    { session: () => ({ ...site, expires_at: undefined }), ok: true, rt: site.refresh_token, life: 3600 },
    { session: () => ({ ...site, expires_at: inSecs(30) }), ok: true, rt: site.refresh_token, life: 60 },
    { session: () => ({ ...site, expires_at: undefined, refresh_token: undefined }), ok: true, rt: 'stored-rt', life: 3600 },
    { session: () => ({ ...site, expires_at: undefined, refresh_token: undefined, user: { id: 'someone-else', phone: '13911112222' } }),
      ok: true, rt: null, life: 3600, mail: '13911112222' },
    { session: () => ({ ...site, access_token: { x: 1 } }), ok: false },
    { session: () => null, ok: false },
  ];
  for (const c of cases) {
    const { page } = await open(before);
    env.admin.set({ sso: 'session', session: c.session() });
    const r = await pull(page, c.ok ? 5000 : 1500);
    assert.equal(r.ok, c.ok, JSON.stringify(c.session()));
    assert.equal(r.frames, 0);
    if (!c.ok) { assert.equal(r.at, null); continue; }
    assert.deepEqual([r.at, r.rt, r.mail], [site.access_token, c.rt, c.mail ?? 'shop9']);
    assert.ok(Math.abs(r.exp - (r.now + (c.life - 120) * 1000)) < 3000, `${r.exp - r.now}`);
    assert.deepEqual((await logs(page)).at(-1), ['已从网页后台同步登录']);
  }

  // A forged message from a site page that is not the sign-on frame, or from this origin, is ignored.
  env.admin.set({ sso: 'hang', session: site });
  const { page } = await open(before);
  await page.evaluate((src) => {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
    setInterval(() => window.postMessage({ __tillvane_sso: 1, session: { access_token: 'own-origin' } }, '*'), 100);
  }, env.adminOrigin + '/hostile.html');
  const r = await page.evaluate(() => ssoPull(2500).then((ok) => [ok, localStorage.getItem('zqv_at')]));
  assert.deepEqual(r, [false, null]);
  assert.ok(env.admin.requests().some((q) => q.path === '/hostile.html'));
});

test('due reminders: exact query, store filter unless 0, tenant kept to its own, failures give []', async () => {
  const { s, storage } = signedIn();
  const now = new Date('2026-12-15T02:03:04.005Z');
  const row = (id, o) => ({ id, store_id: 6, tenant_id: 12, remind_type: 1, title: 't' + id, content: '', target_name: '',
    remind_time: '2026-12-15T01:00:00.000Z', status: 0, ...o });
  env.cloud.seed('reminder', [row(1, { remind_time: '2026-12-15T01:30:00.000Z' }), row(2, { remind_time: '2026-12-14T08:00:00.000Z' }),
    row(3, { tenant_id: 13 }), row(4, { store_id: 7 }), row(5, { status: 1 }), row(6, { remind_time: '2026-12-15T03:00:00.000Z' })]);
  const cases = [
    [{ zqv_tenant: '12' }, '&store_id=eq.6', [2, 1]],
    [{ zqv_tenant: '0' }, '&store_id=eq.6', [2, 3, 1]],
    [{ zqv_tenant: '12', zqv_store: '0' }, '', [2, 4, 1]],
  ];
  for (const [extra, filter, ids] of cases) {
    env.cloud.clearRequests();
    const { page } = await open({ ...storage, ...extra });
    await page.clock.setFixedTime(now);
    const got = await page.evaluate(() => pullReminders());
    assert.deepEqual(got.map((r) => r.id), ids, JSON.stringify(extra));
    const [c6] = sent();
    assert.equal(c6.query, 'select=*&status=eq.0&remind_time=lte.2026-12-15T02%3A03%3A04.005Z&order=remind_time.asc&limit=200' + filter);
    assert.equal(c6.headers.authorization, 'Bearer ' + s.access_token);
  }
  env.cloud.fail({ path: '/rest/v1/reminder' }, { status: 500 });
  let { page } = await open(storage);
  assert.deepEqual(await page.evaluate(() => pullReminders()), []);
  assert.deepEqual((await logs(page)).at(-1), ['提醒没取到：500 Internal Server Error', 'warn']);
  env.cloud.clearRequests();
  ({ page } = await open({}));
  assert.deepEqual([await page.evaluate(() => pullReminders()), sent()], [[], []]);

  const types = await page.evaluate(() => [1, 2, 3, 4, 5, 6, 7, '3', 9, 'x', 0].map((t) => { const r = remindOf(t); return [r.name, r.target, r.color]; }));
  assert.deepEqual(types, [
    ['预约提醒', '/admin/boss/3', '#3E9A62'], ['寄养到期', '/admin/boss/5', '#C9861F'], ['疫苗提醒', '/admin/boss/24', '#378ADD'],
    ['回访提醒', '/admin/boss/24', '#7F77DD'], ['库存预警', 'stock', '#DC5A5A'], ['会员到期', 'member', '#D4537E'],
    ['其他提醒', '/admin/boss/7', '#888780'], ['疫苗提醒', '/admin/boss/24', '#378ADD'], ['提醒', '/admin/boss/7', '#888780'],
    ['提醒', '/admin/boss/7', '#888780'], ['提醒', '/admin/boss/7', '#888780']]);
});

test('REST helpers: headers, the store-name update, and the error texts of each helper', async () => {
  const { s, storage } = signedIn();
  env.cloud.seed('store', [{ id: 6, tenant_id: 12, name: '旧店' }]);
  const { page } = await open(storage);
  const rows = await page.evaluate((t) => patchRow('/store?id=eq.6', { name: '新店' }, t), s.access_token);
  assert.deepEqual(rows, [{ id: 6, tenant_id: 12, name: '新店' }]);
  const [c11] = sent();
  assert.deepEqual([c11.method, c11.query, c11.body, c11.headers.prefer, c11.headers.authorization, c11.headers['content-type']],
    ['PATCH', 'id=eq.6', '{"name":"新店"}', 'return=representation', 'Bearer ' + s.access_token, 'application/json']);

  const fails = [
    ['api', { status: 503 }, '503 Service Unavailable'],
    ['patch', { status: 400, body: { message: 'y'.repeat(200) } }, '400 ' + JSON.stringify({ message: 'y'.repeat(200) }).slice(0, 120)],
    ['auth', { status: 400, body: { error_description: 'a', msg: 'b', error: 'c', message: 'd' } }, 'a 400'],
    ['auth', { status: 422, body: { msg: 'b', error: 'c', message: 'd' } }, 'b 422'],
    ['auth', { status: 401, body: { error: 'c', message: 'd' } }, 'c 401'],
    ['auth', { status: 400, body: { message: 'd' } }, 'd 400'],
    ['auth', { status: 500, nonJson: true, body: 'z'.repeat(200) }, 'z'.repeat(120) + ' 500'],
    ['auth', { status: 502, nonJson: true, body: '' }, '502 502'],
  ];
  for (const [what, spec, want] of fails) {
    env.cloud.clearFailures();
    env.cloud.fail({}, spec);
    const got = await page.evaluate(([w, t]) => {
      const call = w === 'api' ? api('/goods?select=id') : w === 'patch' ? patchRow('/store?id=eq.6', { name: 'x' }, t)
        : authPost('/auth/v1/token?grant_type=password', { password: 'x', email: 'y' });
      return call.then(() => 'resolved', (e) => e.message + (w === 'auth' ? ' ' + e.status : ''));
    }, [what, s.access_token]);
    assert.equal(got, want, JSON.stringify(spec));
  }
});

test('nowStr, money and the account label of a site user', async () => {
  const { page } = await open();
  const { MERCHANT_MAIL_SUFFIX: M, LEGACY_MAIL_SUFFIX: L, PLATFORM_MAIL_SUFFIX: P } = env.settings;
  const users = [
    [{ phone: '13800000001', email: 'a' + M }, '13800000001'],
    [{ phone: 13800000002 }, '13800000002'],
    [{ email: '13800000003' + M.toUpperCase() }, '13800000003'],
    [{ email: 'shop' + L }, 'shop'],
    [{ email: 'boss' + P }, 'boss'],
    [{ email: 'boss@gmail.com' }, 'boss@gmail.com'],
    [{}, 'fallback'],
    [null, 'fallback'],
  ];
  assert.deepEqual(await page.evaluate((us) => us.map((u) => prettyAcct(u, 'fallback')), users.map((u) => u[0])), users.map((u) => u[1]));
  assert.equal(await page.evaluate(() => prettyAcct({})), '');

  const cases = [[new Date(2026, 2, 5, 7, 8, 9), '2026/3/5 07:08:09'], [new Date(2026, 11, 15, 23, 59, 1), '2026/12/15 23:59:01']];
  for (const [when, want] of cases) {
    await page.clock.setFixedTime(when);
    assert.equal(await page.evaluate(() => nowStr()), want);
  }
  assert.deepEqual(await page.evaluate(() => [money(12.345), money(), money(null), money('7'), money(NaN), money(-3)]),
    ['¥12.35', '¥0.00', '¥0.00', '¥7.00', '¥0.00', '¥-3.00']);
});

test('no token or session reaches the console', async () => {
  const { s, storage } = signedIn('u1', { email: 'shop1' + env.settings.LEGACY_MAIL_SUFFIX });
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  env.admin.set({ sso: 'session', session: env.cloud.session('u1') });
  const { page, console: lines } = await open({ ...storage, zqv_exp: 1 }, { query: '?console', replies: { list_orders: [order(1)] } });
  await page.evaluate(async () => {
    await flushOrders();
    await signIn('13800000001', 'pw');
    await ssoPull(5000);
    localStorage.zqv_exp = '1';
    await ensureToken();
    saveSession({ access_token: 'x', expires_in: 10, user: { id: 'u1' } });
  });
  const text = lines.map((l) => l.text).join('\n');
  assert.match(text, /补传完成/);
  const secrets = [s.access_token, s.refresh_token, ...await page.evaluate(() => [localStorage.zqv_at, localStorage.zqv_rt])];
  for (const t of secrets) assert.ok(!text.includes(t), 'a token reached the console');
  assert.ok(!/access_token|refresh_token/.test(text));
});
