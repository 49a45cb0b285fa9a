import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';
import { accInfo } from './lib/defaults.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});

const DEV = 'ZQV-100001';
const line = (name) => ({ id: 'g', name, price: 1, qty: 1, unit: null });
const order = (id, o = {}) => ({
  id,
  client_no: `${DEV}-${String(id).padStart(6, '0')}-20261215`,
  items_json: JSON.stringify([line('猫粮')]),
  item_count: 1,
  total: 10,
  discount: 0,
  payable: 10,
  paid: 10,
  pay_method: 'cash',
  member_id: null,
  member_name: null,
  balance_after: null,
  created_at: '2026-12-15 09:41:07',
  synced: 0,
  sync_error: null,
  ...o,
});
const STAT = { order_count: 3, total: 1234.5, pending_sync: 2, goods_count: 14, member_count: 6 };

const cells = (page) =>
  page
    .locator('#rows tr')
    .evaluateAll((trs) =>
      trs.map((tr) =>
        [...tr.querySelectorAll('td')].map((td) => [
          td.textContent,
          td.querySelector('[title]')?.title ?? td.title,
        ]),
      ),
    );
const toast = (page) => page.locator('#toast');
const toastIs = (page, text) =>
  page.waitForFunction((t) => document.querySelector('#toast').textContent === t, text);

let users = 0;
function signedIn() {
  const uid = 'orders-user-' + ++users;
  env.cloud.addUser({ id: uid, phone: '1380000' + String(users).padStart(4, '0'), password: 'pw' });
  const s = env.cloud.session(uid);
  return {
    zqv_at: s.access_token,
    zqv_rt: s.refresh_token,
    zqv_exp: Date.now() + 3_000_000,
    zqv_uid: uid,
    zqv_dev: DEV,
  };
}

// The open database is the signed-in account's, as the shell keeps it.
async function openOrders(opts = {}) {
  const replies = { account_info: accInfo(opts.storage?.zqv_uid || '', '', false), ...opts.replies };
  const o = await env.open('orders.html', { ...opts, replies });
  if (opts.native !== 'none') await o.native.waitFor('list_orders');
  await o.page.waitForSelector('#rows tr');
  return o;
}

test('figures and rows: goods text, pay names, sync badges with their tooltips, markup as text', async () => {
  const { page, native } = await openOrders({
    replies: {
      day_stat: STAT,
      list_orders: [
        order(5, {
          items_json: JSON.stringify([line('猫粮'), line('<b>猫砂</b>'), line('罐头')]),
          paid: 88.8,
          pay_method: 'balance',
          synced: 1,
        }),
        order(4, { items_json: '{broken', sync_error: '<i>设备 ZQV-1 未在后台登记</i>' }),
        order(3, { items_json: JSON.stringify([line('猫粮'), line('罐头')]), pay_method: 'wechat' }),
      ],
    },
  });
  await page.waitForFunction(() => document.querySelector('#fCount').textContent === '3');
  assert.deepEqual(
    native.calls().map((c) => [c.cmd, c.args]),
    [
      ['sync_state', {}],
      ['day_stat', {}],
      ['list_orders', { limit: 200, onlyPending: false }],
    ],
  );
  assert.deepEqual(await page.locator('.kcard .v').allTextContents(), ['3单', '¥1234.50', '2笔', '14 / 6']);
  const no = (id) => `${DEV}-00000${id}-20261215`;
  assert.deepEqual(await cells(page), [
    [
      ['5', ''],
      [no(5), no(5)],
      ['12-15 09:41', ''],
      ['猫粮、<b>猫砂</b> 等 3 件', '猫粮、<b>猫砂</b> 等 3 件'],
      ['¥88.80', ''],
      ['会员余额', ''],
      ['已同步', ''],
      ['补打', ''],
    ],
    [
      ['4', ''],
      [no(4), no(4)],
      ['12-15 09:41', ''],
      ['', ''],
      ['¥10.00', ''],
      ['现金', ''],
      ['同步失败', '<i>设备 ZQV-1 未在后台登记</i>'],
      ['补打', ''],
    ],
    [
      ['3', ''],
      [no(3), no(3)],
      ['12-15 09:41', ''],
      ['猫粮、罐头', '猫粮、罐头'],
      ['¥10.00', ''],
      ['wechat', ''],
      ['待补传', ''],
      ['补打', ''],
    ],
  ]);
  assert.equal(await page.locator('#rows b, #rows i').count(), 0);
  assert.deepEqual(await page.locator('#rows .badge').evaluateAll((b) => b.map((x) => x.className)), [
    'badge ok',
    'badge err',
    'badge wait',
  ]);
});

test('reload every 15 s and on "刷新"; a failed load keeps what is shown', async () => {
  const { page, native } = await openOrders({ clock: true, replies: { list_orders: [order(1)] } });
  assert.equal(await page.locator('#rows tr').count(), 1);
  native.reply('list_orders', { error: 'database is locked' });
  await page.clock.runFor(15000);
  await native.waitFor('list_orders', { count: 2 });
  assert.equal(native.calls('day_stat').length, 2);
  await page.clock.runFor(100);
  assert.equal(await page.locator('#rows tr').count(), 1, 'the rows stay');

  native.reply('list_orders', [order(2), order(1)]);
  await page.click('#bRefresh');
  assert.equal(await toast(page).textContent(), '已刷新');
  await native.waitFor('list_orders', { count: 3 });
  await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 2);
});

test('a reload that finds nothing new touches nothing; a new order adds its row and the others keep theirs', async () => {
  const { page, native } = await openOrders({
    clock: true,
    replies: { day_stat: STAT, list_orders: [order(2), order(1)] },
  });
  await page.waitForFunction(() => document.querySelector('#fCount').textContent === '3');
  await page.evaluate(() => {
    window.__kept = [...document.querySelectorAll('#rows tr')];
    window.__records = 0;
    new MutationObserver((rs) => {
      window.__records += rs.length;
    }).observe(document.querySelector('.wrap') || document.body, {
      childList: true,
      subtree: true,
      characterData: true,
    });
  });
  await page.clock.runFor(15000);
  await native.waitFor('list_orders', { count: 2 });
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => window.__records), 0);

  native.reply('list_orders', [order(3), order(2), order(1, { synced: 1 })]);
  await page.clock.runFor(15000);
  await page.waitForFunction(() => document.querySelectorAll('#rows tr').length === 3);
  assert.deepEqual(
    await page.evaluate(() =>
      [...document.querySelectorAll('#rows tr')].map((tr) => window.__kept.indexOf(tr)),
    ),
    [-1, 0, -1],
    'only the unchanged order keeps its row',
  );
});

test('reprint: button held while the printer works; success and failure toasts', async () => {
  const { page, native } = await openOrders({ replies: { list_orders: [order(7)] } });
  const held = native.hold('print_receipt');
  const btn = page.locator('#rows button');
  await btn.click();
  await native.waitFor('print_receipt');
  assert.ok(await btn.isDisabled());
  await btn.click({ force: true });
  held.resolve(null);
  await toastIs(page, '已发送到打印机');
  assert.ok(await btn.isEnabled());
  assert.deepEqual(
    native.calls('print_receipt').map((c) => c.args),
    [{ clientNo: `${DEV}-000007-20261215` }],
  );

  native.reply('print_receipt', { error: '连接打印机 127.0.0.1:9100 失败：Connection refused' });
  await btn.click();
  await toastIs(page, '打印失败：连接打印机 127.0.0.1:9100 失败：Connection refused');
});

test("manual upload: sends every waiting order once, shows the run's summary, and restores the log callback", async () => {
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  const waiting = [order(1), order(2, { sync_error: 'timeout' })];
  const { page, native } = await openOrders({ storage: signedIn() });
  native.reply('list_orders', (a) => (a.onlyPending ? waiting : []));
  await page.evaluate(() => {
    window.__kept = Cloud.onLog;
  });
  const held = native.hold('list_orders');
  await page.click('#bUpload');
  await native.waitFor('list_orders', { count: 2 });
  assert.equal(await page.textContent('#bUpload'), '补传中…');
  assert.ok(await page.isDisabled('#bUpload'));
  await page.evaluate(() => document.querySelector('#bUpload').click());
  held.resolve(waiting);
  await toastIs(page, '补传完成：成功 2 笔，失败 0 笔');
  assert.match(await toast(page).getAttribute('class'), /\bok\b/);
  assert.deepEqual(native.calls('list_orders')[1].args, { limit: 200, onlyPending: true });
  assert.deepEqual(
    native.calls('mark_synced').map((c) => c.args),
    [
      { clientNo: waiting[0].client_no, ok: true, err: null },
      { clientNo: waiting[1].client_no, ok: true, err: null },
    ],
  );
  assert.deepEqual(
    env.cloud
      .orders()
      .map((o) => o.client_order_no)
      .sort(),
    waiting.map((o) => o.client_no),
  );
  assert.equal(await page.textContent('#bUpload'), '补传待同步');
  assert.ok(await page.isEnabled('#bUpload'));
  assert.ok(await page.evaluate(() => Cloud.onLog === window.__kept));
  await native.waitFor('list_orders', { count: 4 }); // the table reloads after the run
  assert.equal(native.calls('list_orders').filter((c) => c.args.onlyPending).length, 2);
});

test('manual upload outcomes: nothing waiting, signed out, refused upload, failures thrown', async (t) => {
  const cases = [
    { name: 'nothing waiting', pending: [], toast: '没有待补传的订单', kind: 'ok' },
    {
      name: 'signed out',
      signedIn: false,
      pending: [order(1)],
      toast: '未登录，本次跳过订单补传',
      kind: 'err',
    },
    {
      name: 'device refused',
      device: false,
      pending: [order(1)],
      toast: '补传完成：成功 0 笔，失败 1 笔',
      kind: 'err',
      marked: [{ ok: false, err: `设备 ${DEV} 未在后台登记，请联系管理员登记收银设备` }],
    },
    {
      name: 'store not ready',
      pending: { error: 'database is locked' },
      toast: '补传失败：database is locked',
      kind: 'err',
    },
    {
      name: 'token text',
      pending: { error: 'JWT token expired' },
      toast: '未登录或登录已过期，请先到「同步中心」登录门店账号',
      kind: 'err',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      env.cloud.seed(
        'pos_device',
        c.device === false ? [] : [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }],
      );
      const { page, native } = await openOrders({ storage: c.signedIn === false ? {} : signedIn() });
      native.reply('list_orders', (a) => {
        if (!a.onlyPending) return [];
        if (c.pending.error) throw new Error(c.pending.error);
        return c.pending;
      });
      await page.click('#bUpload');
      await toastIs(page, c.toast);
      assert.match(await toast(page).getAttribute('class'), new RegExp(`\\b${c.kind}\\b`));
      assert.deepEqual(
        native.calls('mark_synced').map(({ args }) => ({ ok: args.ok, err: args.err })),
        c.marked ?? [],
      );
      assert.ok(await page.isEnabled('#bUpload'));
    });
  }
});

test('outside the program: zero figures, the empty table, and the upload asks for a sign-in', async () => {
  const { page } = await openOrders({ native: 'none' });
  assert.deepEqual(await page.locator('.kcard .v').allTextContents(), ['0单', '¥0.00', '0笔', '0 / 0']);
  assert.equal(await page.textContent('#rows'), '还没有订单去收银台开第一单');
  assert.equal(await page.textContent('#bannerTx'), '这是本机缓存数据（尚未同步过） · 完整数据请以线上为准');
  await page.click('#bUpload');
  await toastIs(page, '未登录或登录已过期，请先到「同步中心」登录门店账号');
});

test('banner: last goods download first, grey without a network', async () => {
  const { page, context } = await openOrders({
    replies: {
      sync_state: {
        goods_count: 4,
        member_count: 2,
        demo_goods: 0,
        pending: 0,
        failed: 0,
        last_goods_at: '2026-12-14 18:02',
        last_members_at: '2026-12-15 09:30',
        device_no: DEV,
        store_name: '琉泽',
      },
    },
  });
  await page.waitForFunction(() =>
    document.querySelector('#bannerTx').textContent.includes('2026-12-14 18:02'),
  );
  assert.equal(
    await page.textContent('#bannerTx'),
    '这是本机缓存数据，最后同步 2026-12-14 18:02 · 完整数据请以线上为准',
  );
  assert.equal(await page.getAttribute('#bannerLink', 'href'), env.adminOrigin + '/admin');
  await context.setOffline(true);
  await page.waitForFunction(() => document.querySelector('#localBanner').classList.contains('off'));
  assert.equal(await page.textContent('#bannerTx'), '已断网 · 正在使用本机数据，恢复网络后会自动同步');
  assert.ok(await page.isHidden('#bannerLink'));
});
