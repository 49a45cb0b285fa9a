// The sync centre's account bar, sign-in, single sign-on, sign-out and figures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { env, sent, open, account, logLines, text } from './sync-page.mjs';

test('signed out: the handshake runs once; the sign-in form when the site says no, or after 9 s of silence', async () => {
  for (const sso of ['hang', 'none']) {
    env.admin.set({ sso });
    const before = env.admin.requests().filter((r) => r.path === '/sso-callback.html').length;
    const { page, native } = await open({ clock: true });
    if (sso === 'hang') {
      await page.waitForFunction(
        () => document.getElementById('acctTxt').textContent === '正在读取浏览器里的登录状态…',
      );
      assert.equal(await page.$$eval('#acctForm input', (i) => i.length), 0);
      await page.clock.runFor(8500);
      assert.equal(await text(page, 'acctTxt'), '正在读取浏览器里的登录状态…');
      await page.clock.runFor(600);
    }
    await page.waitForFunction(
      () => document.getElementById('acctTxt').textContent === '未登录 · 订单无法补传云端',
    );
    assert.deepEqual(await page.$$eval('#acctForm [id]', (e) => e.map((x) => x.id)), [
      'acctMail',
      'acctPwd',
      'bLogin',
      'bSso',
    ]);
    assert.equal(env.admin.requests().filter((r) => r.path === '/sso-callback.html').length - before, 1);
    assert.equal(await page.$$eval('iframe', (f) => f.length), 0);
    assert.equal(await text(page, 'sPush'), '未登录');
    assert.deepEqual(
      native.calls().map((c) => c.cmd),
      ['sync_state'],
    );
  }
});

test('a mobile number refused by the phone grant signs in as the legacy mail, switches, and syncs its own store', async () => {
  const phone = '13800000009';
  env.cloud.addUser({ id: 'shop-9', email: phone + env.settings.LEGACY_MAIL_SUFFIX, password: ' secret ' });
  env.cloud.seed('tenant', [{ id: 12, merchant_name: '琉泽', default_store_id: 34, contact_phone: phone }]);
  env.cloud.seed('goods', [
    { id: 1, store_id: 34, name: '猫砂', sale_price: 30 },
    { id: 2, store_id: 6, name: '别家的', sale_price: 1 },
  ]);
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
  assert.deepEqual(
    sent('/auth/v1/token').map((r) => r.json),
    [
      { password: ' secret ', phone },
      { password: ' secret ', email: phone + env.settings.LEGACY_MAIL_SUFFIX },
    ],
  );
  assert.deepEqual(
    native.calls('switch_account').map((c) => c.args),
    [{ uid: 'shop-9', name: phone }],
  );
  assert.deepEqual((await logLines(page)).at(-1), ['登录成功：' + phone, 'ok']);
  assert.equal(await text(page, 'toast'), '登录成功');

  await page.click('#bSync');
  await page.waitForFunction(
    () =>
      document.getElementById('bSync').textContent === '立即同步' &&
      !document.getElementById('bSync').disabled,
  );
  assert.equal(
    sent('/rest/v1/goods')[0]
      .query.split('&')
      .find((p) => p.startsWith('store_id')),
    'store_id=eq.34',
  );
  assert.deepEqual(
    native.calls('sync_goods')[0].args.list.map((g) => g.name),
    ['猫砂'],
  );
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
  await page.waitForFunction(
    () => document.getElementById('acctTxt').textContent === '正在读取浏览器里的登录状态…',
  );
  for (let i = 0; i < 100 && !env.admin.reports().some((r) => r.reach); i++)
    await new Promise((r) => setTimeout(r, 100));
  assert.ok(
    env.admin.reports().some((r) => r.reach),
    'the hostile page ran',
  );
  await page.clock.runFor(9100);
  await page.waitForFunction(
    () => document.getElementById('acctTxt').textContent === '未登录 · 订单无法补传云端',
  );
  assert.equal(await page.evaluate(() => localStorage.getItem('zqv_at')), null);
  assert.ok(env.admin.requests().some((r) => r.path === '/hostile.html'));
  assert.deepEqual(native.calls('switch_account'), []);

  env.admin.set({ sso: 'session', session: site });
  await page.click('#bSso');
  await page.waitForSelector('#bLogout');
  assert.equal(await text(page, 'acctTxt'), '已登录 · shop7 · 订单可补传');
  assert.deepEqual(
    native.calls('switch_account').map((c) => c.args),
    [{ uid: 'site-u', name: 'shop7' }],
  );
  assert.equal(await text(page, 'toast'), '已同步浏览器里的登录状态');
});

test('tiles and chips follow the local figures and the stored sign-in', async () => {
  const { page, native } = await open({ storage: account() });
  await page.waitForSelector('#bLogout');
  const base = {
    goods_count: 14,
    member_count: 6,
    demo_goods: 14,
    pending: 0,
    failed: 0,
    last_goods_at: null,
    last_members_at: null,
    device_no: 'ZQV-200002',
    store_name: '琉泽旗舰店',
  };
  const cases = [
    [
      {},
      ['14', '6', '0', '0', '—', '14', '—', '0'],
      ['仅演示数据 wait', '仅演示数据 wait', '已全部上传 ok', '本地可用 ok'],
    ],
    [
      { goods_count: 0, member_count: 0, demo_goods: 0 },
      ['0', '0', '0', '0', '—', '0', '—', '0'],
      ['未同步 none', '未同步 none', '已全部上传 ok', '本地可用 ok'],
    ],
    [
      { last_goods_at: '2026-12-15 10:00', last_members_at: '2026-12-15 10:01', demo_goods: 0, pending: 3 },
      ['14', '6', '3', '0', '2026-12-15 10:00', '0', '2026-12-15 10:01', '3'],
      ['已同步 ok', '已同步 ok', '3 笔待传 wait', '本地可用 ok'],
    ],
    [
      { pending: 5, failed: 2 },
      ['14', '6', '5', '2', '—', '14', '—', '5'],
      ['仅演示数据 wait', '仅演示数据 wait', '2 笔失败 err', '本地可用 ok'],
    ],
    [
      { pending: 5, failed: 2, expired: true },
      ['14', '6', '5', '2', '—', '14', '—', '5'],
      ['仅演示数据 wait', '仅演示数据 wait', '未登录 none', '本地可用 ok'],
    ],
  ];
  for (const [over, tiles, chips] of cases) {
    native.reply('sync_state', { ...base, ...over, expired: undefined });
    if (over.expired)
      await page.evaluate(() => {
        localStorage.zqv_exp = '1';
      });
    await page.evaluate(() => refresh());
    assert.deepEqual(
      await page.evaluate(() =>
        ['kGoods', 'kMem', 'kPend', 'kFail', 'tGoods', 'dGoods', 'tMem', 'pPush'].map(
          (id) => document.getElementById(id).textContent,
        ),
      ),
      tiles,
      JSON.stringify(over),
    );
    assert.deepEqual(
      await page.evaluate(() =>
        ['sGoods', 'sMem', 'sPush', 'sBal'].map((id) => {
          const e = document.getElementById(id);
          return e.textContent + ' ' + e.classList[1];
        }),
      ),
      chips,
      JSON.stringify(over),
    );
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
  assert.deepEqual(
    await page.evaluate(() => ['zqv_uid', 'zqv_rt', 'zqv_mail'].map((k) => localStorage.getItem(k))),
    ['site-u', site.refresh_token, 'shop7'],
  );
  assert.deepEqual(
    native.calls('switch_account').map((c) => c.args),
    [{ uid: 'site-u', name: 'shop7' }],
  );
  assert.deepEqual(
    (await logLines(page)).filter((l) => /网页后台/.test(l[0])),
    [
      ['已从网页后台同步登录', 'info'],
      ['已从网页后台同步登录', 'ok'],
    ],
  );
  assert.deepEqual(errors, []);
});
