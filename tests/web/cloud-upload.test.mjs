// The cloud client's order upload, device pick, reminders and REST helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { env, DEV, sent, open, logs, signedIn, order } from './cloud-page.mjs';

test('flushOrders sends each pending order alone with the exact body and marks it once', async () => {
  const { s, storage } = signedIn();
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const o1 = order(1, {
    items_json: JSON.stringify([
      { id: 'g01', name: '狗粮', price: 10, qty: 2, unit: '袋' },
      { id: 's01', name: '洗护', price: 80, qty: 1, unit: '次' },
    ]),
    item_count: 2,
    total: 100,
    discount: 5,
    payable: 95,
    paid: 95,
    pay_method: 'balance',
    member_id: 'm01',
    member_name: '甲某',
    balance_after: 405,
  });
  const o2 = order(2, { items_json: 'not json', member_id: '', member_name: '' });
  const o3 = order(3, { sync_error: '上次失败' });
  const { page, native } = await open(storage, { replies: { list_orders: [o1, o2, o3] } });
  assert.equal(await page.evaluate(() => flushOrders()), 2);

  const reqs = sent();
  assert.deepEqual(
    reqs.map((r) => r.method + ' ' + r.path),
    ['GET /rest/v1/pos_device', 'POST /functions/v1/orders-batch', 'POST /functions/v1/orders-batch'],
  );
  assert.equal(reqs[0].query, 'select=device_no,status&store_id=eq.6&status=eq.active');
  for (const r of reqs) {
    assert.equal(r.headers.apikey, env.settings.CLOUD_KEY);
    assert.equal(r.headers.authorization, 'Bearer ' + s.access_token);
  }
  assert.equal(reqs[1].headers['content-type'], 'application/json');
  assert.equal(
    reqs[1].body,
    '{"device_no":"ZQV-100001","orders":[{"client_order_no":"ZQV-100001-000001-20261215",' +
      '"store_id":6,"items":[{"goods_id":"g01","name":"狗粮","qty":2,"price":10},{"goods_id":"s01","name":"洗护","qty":1,"price":80}],' +
      '"item_count":2,"total_amount":100,"discount_amount":5,"payable_amount":95,"paid_amount":95,"pay_method":"balance",' +
      '"member_id":"m01","member_name":"甲某","balance_after":405,"operator":null,"device_no":"ZQV-100001","remark":null,' +
      '"created_at":"2026-12-15 09:30:00","source":"client"}]}',
  );
  const second = JSON.parse(reqs[2].body).orders[0];
  assert.deepEqual([second.items, second.member_id, second.member_name], [[], null, null]);

  assert.deepEqual(native.calls(), [
    { cmd: 'account_info', args: {} },
    { cmd: 'device_no', args: {} },
    { cmd: 'list_orders', args: { limit: 200, onlyPending: true } },
    { cmd: 'mark_synced', args: { clientNo: o1.client_no, ok: true, err: null } },
    { cmd: 'mark_synced', args: { clientNo: o2.client_no, ok: true, err: null } },
  ]);
  assert.deepEqual(await logs(page), [
    ['待补传 2 笔，开始上传（设备 ZQV-100001）', 'info'],
    ['补传完成：成功 2 笔，失败 0 笔', 'ok'],
  ]);
  assert.equal(await page.evaluate(() => localStorage.zqv_dev), DEV);

  // The retry run sends all three; the cloud still holds one row per order number.
  assert.equal(await page.evaluate(() => flushOrders(true)), 3);
  assert.equal(sent().filter((r) => r.path === '/rest/v1/pos_device').length, 1);
  assert.deepEqual(
    env.cloud
      .orders()
      .map((o) => o.client_order_no)
      .sort(),
    [o1, o2, o3].map((o) => o.client_no),
  );
});

test('flushOrders: three failures in a row stop the run; 403 names the device; 401 stops without marking', async () => {
  const { storage } = signedIn();
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const seven = [1, 2, 3, 4, 5, 6, 7].map((n) => order(n));
  env.cloud.fail({ path: '/functions/v1/orders-batch' }, [
    { status: 500 },
    { status: 500 },
    null,
    { status: 500 },
    { status: 500 },
    { status: 500 },
  ]);
  let { page, native } = await open(storage, { replies: { list_orders: seven } });
  assert.equal(await page.evaluate(() => flushOrders()), 1);
  assert.equal(sent().filter((r) => r.path === '/functions/v1/orders-batch').length, 6);
  assert.deepEqual(
    native.calls('mark_synced').map((c) => [c.args.clientNo.slice(-15, -9), c.args.ok, c.args.err]),
    [
      ['000001', false, '500 scripted failure'],
      ['000002', false, '500 scripted failure'],
      ['000003', true, null],
      ['000004', false, '500 scripted failure'],
      ['000005', false, '500 scripted failure'],
      ['000006', false, '500 scripted failure'],
    ],
  );
  assert.deepEqual((await logs(page)).slice(-3), [
    ['第 6 笔失败：500 scripted failure', 'err'],
    ['连续失败 3 笔，本次停止补传', 'err'],
    ['补传完成：成功 1 笔，失败 5 笔', 'ok'],
  ]);

  const devMsg = `设备 ${DEV} 未在后台登记，请联系管理员登记收银设备`;
  const cases = [
    { spec: { status: 403, body: { error: 'forbidden' } }, err: devMsg },
    { spec: { status: 400, body: { error: 'Device Not Registered for store' } }, err: devMsg },
    {
      spec: { status: 502, body: { message: 'x'.repeat(300) } },
      err: ('502 ' + 'x'.repeat(300)).slice(0, 160),
    },
  ];
  for (const c of cases) {
    env.cloud.clearFailures();
    env.cloud.fail({ path: '/functions/v1/orders-batch' }, c.spec);
    ({ page, native } = await open(storage, { replies: { list_orders: [order(1)] } }));
    assert.equal(await page.evaluate(() => flushOrders()), 0);
    assert.deepEqual(
      native.calls('mark_synced').map((x) => x.args),
      [{ clientNo: order(1).client_no, ok: false, err: c.err }],
    );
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
  assert.deepEqual(
    [native.calls(), sent(), await logs(page)],
    [[], [], [['未登录，本次跳过订单补传', 'warn']]],
  );
  ({ page } = await open(storage, {
    replies: { list_orders: [order(1, { sync_error: 'a' }), order(2, { sync_error: 'b' })] },
  }));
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
    env.cloud.seed(
      'pos_device',
      nos.map((d, i) => ({ id: i, store_id: 6, device_no: d, status: 'active' })),
    );
    if (failure) env.cloud.fail({ path: '/rest/v1/pos_device' }, failure);
    assert.equal(
      await page.evaluate((t) => {
        localStorage.removeItem('zqv_dev');
        return ensureDevice(t);
      }, s.access_token),
      want,
      nos.join(),
    );
  }
  // A stored number is used from then on without asking.
  env.cloud.clearRequests();
  const next = await open({ ...storage, zqv_dev: 'ZQV-7' });
  assert.equal(await next.page.evaluate((t) => ensureDevice(t), s.access_token), 'ZQV-7');
  assert.deepEqual(sent(), []);
});

test('due reminders: exact query, store filter unless 0, tenant kept to its own, failures give []', async () => {
  const { s, storage } = signedIn();
  const now = new Date('2026-12-15T02:03:04.005Z');
  const row = (id, o) => ({
    id,
    store_id: 6,
    tenant_id: 12,
    remind_type: 1,
    title: 't' + id,
    content: '',
    target_name: '',
    remind_time: '2026-12-15T01:00:00.000Z',
    status: 0,
    ...o,
  });
  env.cloud.seed('reminder', [
    row(1, { remind_time: '2026-12-15T01:30:00.000Z' }),
    row(2, { remind_time: '2026-12-14T08:00:00.000Z' }),
    row(3, { tenant_id: 13 }),
    row(4, { store_id: 7 }),
    row(5, { status: 1 }),
    row(6, { remind_time: '2026-12-15T03:00:00.000Z' }),
  ]);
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
    assert.deepEqual(
      got.map((r) => r.id),
      ids,
      JSON.stringify(extra),
    );
    const [c6] = sent();
    assert.equal(
      c6.query,
      'select=*&status=eq.0&remind_time=lte.2026-12-15T02%3A03%3A04.005Z&order=remind_time.asc&limit=200' +
        filter,
    );
    assert.equal(c6.headers.authorization, 'Bearer ' + s.access_token);
  }
  env.cloud.fail({ path: '/rest/v1/reminder' }, { status: 500 });
  let { page } = await open(storage);
  assert.deepEqual(await page.evaluate(() => pullReminders()), []);
  assert.deepEqual((await logs(page)).at(-1), ['提醒没取到：500 Internal Server Error', 'warn']);
  env.cloud.clearRequests();
  ({ page } = await open({}));
  assert.deepEqual([await page.evaluate(() => pullReminders()), sent()], [[], []]);

  const types = await page.evaluate(() =>
    [1, 2, 3, 4, 5, 6, 7, '3', 9, 'x', 0].map((t) => {
      const r = remindOf(t);
      return [r.name, r.target, r.color];
    }),
  );
  assert.deepEqual(types, [
    ['预约提醒', '/admin/boss/3', '#3E9A62'],
    ['寄养到期', '/admin/boss/5', '#C9861F'],
    ['疫苗提醒', '/admin/boss/24', '#378ADD'],
    ['回访提醒', '/admin/boss/24', '#7F77DD'],
    ['库存预警', 'stock', '#DC5A5A'],
    ['会员到期', 'member', '#D4537E'],
    ['其他提醒', '/admin/boss/7', '#888780'],
    ['疫苗提醒', '/admin/boss/24', '#378ADD'],
    ['提醒', '/admin/boss/7', '#888780'],
    ['提醒', '/admin/boss/7', '#888780'],
    ['提醒', '/admin/boss/7', '#888780'],
  ]);
});

test('REST helpers: headers, the store-name update, and the error texts of each helper', async () => {
  const { s, storage } = signedIn();
  env.cloud.seed('store', [{ id: 6, tenant_id: 12, name: '旧店' }]);
  const { page } = await open(storage);
  const rows = await page.evaluate((t) => patchRow('/store?id=eq.6', { name: '新店' }, t), s.access_token);
  assert.deepEqual(rows, [{ id: 6, tenant_id: 12, name: '新店' }]);
  const [c11] = sent();
  assert.deepEqual(
    [
      c11.method,
      c11.query,
      c11.body,
      c11.headers.prefer,
      c11.headers.authorization,
      c11.headers['content-type'],
    ],
    [
      'PATCH',
      'id=eq.6',
      '{"name":"新店"}',
      'return=representation',
      'Bearer ' + s.access_token,
      'application/json',
    ],
  );

  const fails = [
    ['api', { status: 503 }, '503 Service Unavailable'],
    [
      'patch',
      { status: 400, body: { message: 'y'.repeat(200) } },
      '400 ' + JSON.stringify({ message: 'y'.repeat(200) }).slice(0, 120),
    ],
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
    const got = await page.evaluate(
      ([w, t]) => {
        const call =
          w === 'api'
            ? api('/goods?select=id')
            : w === 'patch'
              ? patchRow('/store?id=eq.6', { name: 'x' }, t)
              : authPost('/auth/v1/token?grant_type=password', { password: 'x', email: 'y' });
        return call.then(
          () => 'resolved',
          (e) => e.message + (w === 'auth' ? ' ' + e.status : ''),
        );
      },
      [what, s.access_token],
    );
    assert.equal(got, want, JSON.stringify(spec));
  }
});
