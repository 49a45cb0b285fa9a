// The sync centre's download, upload, retry and connection test, on the native double and the real store.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  env,
  DEV,
  STAMP,
  INTERESTING,
  sent,
  open,
  reload,
  account,
  logLines,
  text,
  order,
} from './sync-page.mjs';

test('立即同步: switch, purge, goods then services, members, both stamps, one upload and mark per order', async () => {
  env.cloud.seed('goods', [
    {
      id: 1,
      store_id: 6,
      name: '猫粮 <b>2kg</b>',
      sale_price: 99,
      member_price: 89,
      stock_quantity: 5,
      category_id: 1,
    },
  ]);
  env.cloud.seed('service_item', [{ id: 7, store_id: 6, name: '洗澡', price: 60, duration: 60 }]);
  env.cloud.seed('profiles', [{ id: 'p1', nickname: '花花', phone: '13900000000', points: 10, level: 2 }]);
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const { page, native } = await open({ storage: account(), replies: { list_orders: [order(1), order(2)] } });
  await page.waitForSelector('#bLogout');
  await page.click('#bSync');
  await page.waitForFunction(() => /同步完成/.test(document.getElementById('logs').textContent));

  assert.deepEqual(
    native
      .calls()
      .filter((c) => INTERESTING.has(c.cmd))
      .map((c) => [c.cmd, c.args.what ?? c.args.clientNo ?? c.args.uid ?? '']),
    [
      ['switch_account', 'u1'],
      ['purge_demo_goods', ''],
      ['sync_goods', ''],
      ['mark_sync_time', 'goods'],
      ['sync_members', ''],
      ['mark_sync_time', 'members'],
      ['list_orders', ''],
      ['mark_synced', order(1).client_no],
      ['mark_synced', order(2).client_no],
    ],
  );
  assert.deepEqual(
    sent().map((r) => r.path),
    [
      '/rest/v1/goods',
      '/rest/v1/service_item',
      '/rest/v1/profiles',
      '/functions/v1/orders-batch',
      '/functions/v1/orders-batch',
    ],
  );
  const [c7, c8, c9] = sent();
  assert.equal(
    c7.query,
    'select=id,name,barcode,sale_price,member_price,cost_price,stock_quantity,unit,spec,category_id,' +
      'is_service,main_image,status&store_id=eq.6&limit=2000&order=id.asc',
  );
  assert.equal(
    c8.query,
    'select=id,name,category,duration,price,member_price,status&store_id=eq.6&limit=2000&order=id.asc',
  );
  assert.equal(c9.query, 'select=id,nickname,phone,points,level,avatar_url&limit=1000&order=id.asc');
  for (const r of [c7, c8, c9]) assert.equal(r.headers.authorization, 'Bearer ' + env.settings.CLOUD_KEY);
  assert.deepEqual(
    native.calls('sync_goods')[0].args.list.map((g) => g.id),
    ['gd1', 'sv7'],
  );
  assert.deepEqual(
    env.cloud.orders().map((o) => o.client_order_no),
    [order(1).client_no, order(2).client_no],
  );

  const lines = await logLines(page);
  assert.deepEqual(lines.slice(0, 8), [
    ['开始同步', 'info'],
    ['云端商品 1 条', 'ok'],
    ['云端服务 1 条', 'ok'],
    ['已清掉 4 条演示商品', 'info'],
    ['写入本地商品 2 条', 'ok'],
    ['云端会员 1 位', 'ok'],
    ['写入本地会员 1 位（余额以本机储值为准）', 'ok'],
    ['待补传 2 笔，开始上传（设备 ZQV-100001）', 'info'],
  ]);
  assert.deepEqual(lines.at(-1), ['同步完成：商品 2 条、会员 1 位、补传 2 笔', 'ok']);
  assert.match(await page.$eval('#logs .lg .tm', (e) => e.textContent), /^\d{2}:\d{2}:\d{2}$/);
  assert.equal(await text(page, 'toast'), '同步完成');
});

test('a failed service read goes on, a failed goods read stops, an empty cloud keeps the demo goods', async () => {
  const cases = [
    {
      name: 'services fail',
      goods: [{ id: 1, store_id: 6, name: 'a', sale_price: 1 }],
      fail: ['/rest/v1/service_item', { status: 500 }],
      cmds: ['switch_account', 'purge_demo_goods', 'sync_goods', 'mark_sync_time', 'list_orders'],
      log: ['服务表读取失败，仅同步商品：500 Internal Server Error', 'err'],
      toast: '同步完成',
    },
    {
      name: 'goods fail',
      goods: [{ id: 1, store_id: 6, name: 'a' }],
      fail: ['/rest/v1/goods', { status: 503 }],
      cmds: ['switch_account'],
      log: ['同步中断：503 Service Unavailable', 'err'],
      toast: '同步失败：503 Service Unavailable',
    },
    {
      name: 'services only',
      goods: [],
      services: [{ id: 3, store_id: 6, name: '洗澡', price: 50 }],
      cmds: ['switch_account', 'purge_demo_goods', 'sync_goods', 'mark_sync_time', 'list_orders'],
      log: ['写入本地商品 1 条', 'ok'],
      toast: '同步完成',
    },
    {
      name: 'empty cloud',
      goods: [],
      cmds: ['switch_account', 'list_orders'],
      log: ['云端没有商品，保留本地演示数据', 'info'],
      toast: '同步完成',
    },
  ];
  let first = null;
  for (const c of cases) {
    env.cloud.reset();
    env.cloud.seed('goods', c.goods);
    env.cloud.seed('service_item', c.services || []);
    if (c.fail) env.cloud.fail({ path: c.fail[0] }, c.fail[1]);
    const storage = account();
    const { page, native } = first ? await reload(first, storage) : (first = await open({ storage }));
    await page.waitForSelector('#bLogout');
    await page.click('#bSync');
    await page.waitForFunction(() => /同步完成|同步中断/.test(document.getElementById('logs').textContent));
    await page.waitForFunction(() => !document.getElementById('bSync').disabled);
    assert.deepEqual(
      native
        .calls()
        .filter((x) => INTERESTING.has(x.cmd))
        .map((x) => x.cmd),
      c.cmds,
      c.name,
    );
    assert.ok(
      (await logLines(page)).some((l) => l[0] === c.log[0] && l[1] === c.log[1]),
      c.name,
    );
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
  assert.deepEqual(
    await page.evaluate(() => ['bSync', 'bRetry'].map((id) => document.getElementById(id).disabled)),
    [true, true],
  );
  assert.equal(await text(page, 'bRetry'), '重试中…');
  held.resolve(orders);
  await page.waitForFunction(() => document.getElementById('bRetry').textContent === '重试失败');
  const msg = `设备 ${DEV} 未在后台登记，请联系管理员登记收银设备`;
  assert.deepEqual(
    native.calls('mark_synced').map((c) => c.args),
    [1, 2, 3].map((n) => ({ clientNo: order(n).client_no, ok: false, err: msg })),
  );
  assert.equal(sent('/functions/v1/orders-batch').length, 3);
  const lines = await logLines(page);
  assert.deepEqual(lines.slice(-3), [
    ['第 3 笔失败：' + msg, 'err'],
    ['连续失败 3 笔，本次停止补传', 'err'],
    ['补传完成：成功 0 笔，失败 3 笔', 'err'],
  ]);
  assert.deepEqual(
    await page.evaluate(() => ['bSync', 'bRetry'].map((id) => document.getElementById(id).disabled)),
    [false, false],
  );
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

test('cloud rows map to local records as the table says, non-finite numbers as 0', async () => {
  env.cloud.seed('goods', [
    {
      id: 1,
      store_id: 6,
      name: '狗粮',
      barcode: '690',
      sale_price: 100,
      member_price: 90,
      cost_price: 60,
      stock_quantity: 8,
      unit: '袋',
      spec: '2kg',
      category_id: 2,
      is_service: false,
      main_image: 'http://img/1.png',
      status: 0,
    },
    {
      id: 2,
      store_id: 6,
      name: '洗护套餐',
      barcode: '',
      sale_price: '50',
      member_price: 0,
      category_id: 1,
      is_service: true,
    },
    {
      id: 3,
      store_id: 6,
      name: '怪数',
      sale_price: 'abc',
      member_price: 'Infinity',
      cost_price: 'NaN',
      stock_quantity: '1e999',
      category_id: 99,
      status: 'x',
    },
  ]);
  env.cloud.seed('service_item', [
    {
      id: 5,
      store_id: 6,
      name: '美容',
      category: '美容',
      duration: 60,
      price: 120,
      member_price: 100,
      status: 1,
    },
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
  assert.deepEqual(
    goods.map((g) => ({ ...g, updated_at: undefined })).map((g) => JSON.stringify(g)),
    [
      {
        id: 'gd1',
        name: '狗粮',
        barcode: '690',
        price: 100,
        member_price: 90,
        cost: 60,
        stock: 8,
        unit: '袋',
        category: '宠物零食',
        spec: '2kg',
        image: 'http://img/1.png',
        status: 0,
      },
      {
        id: 'gd2',
        name: '洗护套餐',
        barcode: null,
        price: 50,
        member_price: 50,
        cost: 0,
        stock: 0,
        unit: '件',
        category: '洗护服务',
        spec: null,
        image: null,
        status: 1,
      },
      {
        id: 'gd3',
        name: '怪数',
        barcode: null,
        price: 0,
        member_price: 0,
        cost: 0,
        stock: 0,
        unit: '件',
        category: '商品',
        spec: null,
        image: null,
        status: 1,
      },
      {
        id: 'sv5',
        name: '美容',
        barcode: null,
        price: 120,
        member_price: 100,
        cost: 0,
        stock: 999,
        unit: '次',
        category: '美容',
        spec: '60 分钟',
        image: null,
        status: 1,
      },
      {
        id: 'sv6',
        name: '寄养',
        barcode: null,
        price: 80,
        member_price: 80,
        cost: 0,
        stock: 999,
        unit: '次',
        category: '服务',
        spec: null,
        image: null,
        status: 1,
      },
    ].map((g) => JSON.stringify(g)),
  );
  assert.deepEqual(native.calls('sync_members')[0].args.list, [
    {
      id: 'p1',
      name: '花花',
      phone: '13900000000',
      balance: 0,
      points: 12,
      level: 'Lv3',
      pets: null,
      updated_at: null,
    },
    {
      id: 'p2',
      name: '会员',
      phone: null,
      balance: 0,
      points: 0,
      level: '会员',
      pets: null,
      updated_at: null,
    },
  ]);
});

test('real store: a download leaves exactly the cloud goods in the account database; uploading twice keeps one row per order', async () => {
  env.cloud.seed('goods', [
    { id: 1, store_id: 6, name: '猫粮', sale_price: 99, member_price: 89, stock_quantity: 5, category_id: 1 },
  ]);
  env.cloud.seed('service_item', [{ id: 7, store_id: 6, name: '洗澡', price: 60, duration: 45 }]);
  env.cloud.seed('profiles', [
    { id: 'm01', nickname: '甲某云', phone: '13800001111', points: 5, level: 1 },
    { id: 'p-new', nickname: '新会员', phone: '13700000000', points: 0 },
  ]);
  const { page, native } = await open({ native: 'real', storage: account('shop-real') });
  await page.waitForSelector('#bLogout');
  await page.click('#bSync');
  await page.waitForFunction(() => /同步完成|同步中断/.test(document.getElementById('logs').textContent));
  assert.deepEqual((await logLines(page)).at(-1), ['同步完成：商品 2 条、会员 2 位、补传 0 笔', 'ok']);

  const info = await native.host('account_info');
  assert.deepEqual(
    [info.uid, info.is_guest, info.db_path.endsWith('/data/shop-real.db')],
    ['shop-real', false, true],
  );
  const stock = await native.host('list_stock', { kw: '', lowOnly: false });
  assert.deepEqual(stock.map((g) => [g.id, g.name, g.price, g.member_price, g.category, g.spec]).sort(), [
    ['gd1', '猫粮', 99, 89, '宠物食品', null],
    ['sv7', '洗澡', 60, 60, '服务', '45 分钟'],
  ]);
  const members = Object.fromEntries((await native.host('list_members', { kw: '' })).map((m) => [m.id, m]));
  // The demonstration members came over with the guest's data; downloads never delete members.
  assert.deepEqual(Object.keys(members).sort(), ['m01', 'm02', 'm03', 'm04', 'm05', 'm06', 'p-new']);
  assert.deepEqual(
    [members.m01.name, members.m01.balance, members['p-new'].balance, members['p-new'].level],
    ['甲某云', 500, 0, '会员'],
  );
  const state = await native.host('sync_state');
  assert.ok(state.last_goods_at && state.last_members_at);
  assert.equal(state.demo_goods, 0);

  // Two orders, uploaded by this page and by a second run at the same moment.
  env.cloud.seed('pos_device', [
    { id: 1, store_id: 6, device_no: await native.host('device_no'), status: 'active' },
  ]);
  for (const id of ['gd1', 'sv7']) {
    await native.host('checkout', {
      req: {
        items: [{ id, name: id, price: 1, qty: 1, unit: '件' }],
        pay_method: 'cash',
        paid: 1,
        discount: 0,
      },
    });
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

test('real store: 5,000 goods and 2,000 members arrive whole, a page at a time', async () => {
  env.cloud.seed(
    'goods',
    Array.from({ length: 5000 }, (_, i) => ({ id: i + 1, store_id: 6, name: '货' + (i + 1), sale_price: 1 })),
  );
  env.cloud.seed(
    'profiles',
    Array.from({ length: 2000 }, (_, i) => ({ id: 'c' + String(i).padStart(4, '0'), nickname: '客' + i })),
  );
  const { page, native } = await open({ native: 'real', storage: account('shop-big') });
  await page.waitForSelector('#bLogout');
  await page.click('#bSync');
  await page.waitForFunction(
    () => /同步完成|同步中断|部分同步/.test(document.getElementById('logs').textContent),
    null,
    { timeout: 60000 },
  );
  assert.deepEqual((await logLines(page)).at(-1), ['同步完成：商品 5000 条、会员 2000 位、补传 0 笔', 'ok']);
  assert.deepEqual(
    sent('/rest/v1/goods').map((r) => new URLSearchParams(r.query).get('offset')),
    [null, '2000', '4000'],
  );
  assert.deepEqual(
    sent('/rest/v1/profiles').map((r) => new URLSearchParams(r.query).get('offset')),
    [null, '1000', '2000'],
  );
  const state = await native.host('sync_state');
  // the demonstration members came over with the guest's data
  assert.deepEqual([state.goods_count, state.member_count], [5000, 2006]);
  assert.equal(await text(page, 'sGoods'), '已同步');
});

test('a cloud that refuses paging: what it gave is written, and the log and chips say the download was partial', async () => {
  let first = null;
  for (const mode of ['refuse', 'ignore']) {
    env.cloud.reset();
    env.cloud.paging(mode);
    env.cloud.seed(
      'goods',
      Array.from({ length: 2500 }, (_, i) => ({ id: i + 1, store_id: 6, name: 'g' + i, sale_price: 1 })),
    );
    env.cloud.seed('profiles', [{ id: 'p1', nickname: '花花' }]);
    const storage = account();
    const { page, native } = first
      ? await reload(first, storage)
      : (first = await open({
          storage,
          replies: {
            sync_state: {
              goods_count: 2000,
              member_count: 1,
              demo_goods: 0,
              pending: 0,
              failed: 0,
              last_goods_at: '2026-12-15 09:30',
              last_members_at: '2026-12-15 09:30',
              device_no: DEV,
              store_name: '琉泽旗舰店',
            },
          },
        }));
    await page.waitForSelector('#bLogout');
    await page.click('#bSync');
    await page.waitForFunction(() =>
      /同步完成|同步中断|部分同步/.test(document.getElementById('logs').textContent),
    );
    assert.equal(native.calls('sync_goods')[0].args.list.length, 2000, mode);
    const lines = await logLines(page);
    assert.ok(
      lines.some((l) => l[0] === '云端不接受分页读取，商品只读到前 2000 条，其余没有同步' && l[1] === 'warn'),
      mode,
    );
    assert.deepEqual(
      lines.at(-1),
      ['部分同步：商品 2000 条、会员 1 位、补传 0 笔，云端还有数据没读到', 'warn'],
      mode,
    );
    assert.equal(await text(page, 'toast'), '部分同步：云端还有数据没读到');
    await page.waitForFunction(() => document.getElementById('sGoods').textContent === '部分同步');
    assert.equal(await text(page, 'sMem'), '已同步', mode);
  }
});

test('a call that never answers gives up with its failure text, and the buttons come back', async () => {
  const cases = [
    {
      name: 'sign-in',
      path: '/auth/v1/token',
      storage: {},
      ms: 20000,
      rounds: 3,
      act: async (page) => {
        await page.waitForSelector('#bLogin');
        await page.evaluate(() => {
          document.getElementById('acctMail').value = '13800000001';
          document.getElementById('acctPwd').value = 'pw';
          document.getElementById('bLogin').click();
        });
      },
      done: '登录失败：手机号或密码不对',
      buttons: ['bLogin'],
    },
    {
      name: 'member read',
      path: '/rest/v1/profiles',
      ms: 30000,
      rounds: 1,
      act: (page) => page.evaluate(() => document.getElementById('bSync').click()),
      done: '同步中断：云端 30 秒没有回应',
      buttons: ['bSync', 'bRetry'],
      stamped: ['goods'],
    },
    {
      name: 'upload',
      path: '/functions/v1/orders-batch',
      ms: 20000,
      rounds: 1,
      orders: [order(1)],
      act: (page) => page.evaluate(() => document.getElementById('bRetry').click()),
      done: '第 1 笔失败：云端 20 秒没有回应',
      buttons: ['bSync', 'bRetry'],
    },
  ];
  for (const c of cases) {
    env.cloud.reset();
    env.cloud.seed('goods', [{ id: 1, store_id: 6, name: 'a', sale_price: 1 }]);
    env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
    env.cloud.fail({ path: c.path }, { hang: true });
    const { page, native } = await open({
      clock: true,
      storage: c.storage || account(),
      replies: { list_orders: c.orders || [] },
    });
    await c.act(page);
    // each attempt is given up only once it has been sent
    for (let i = 1; i <= c.rounds; i++) {
      for (const end = Date.now() + 5000; sent(c.path).length < i && Date.now() < end;)
        await new Promise((r) => setTimeout(r, 25));
      assert.equal(sent(c.path).length, i, c.name);
      await page.clock.runFor(c.ms);
    }
    await page.waitForFunction(
      (t) => [...document.querySelectorAll('#logs .lg')].some((l) => l.lastChild.textContent === t),
      c.done,
    );
    await page.waitForFunction((ids) => ids.every((id) => !document.getElementById(id).disabled), c.buttons);
    assert.deepEqual(
      native.calls('mark_sync_time').map((x) => x.args.what),
      c.stamped || [],
      c.name,
    );
  }
});
