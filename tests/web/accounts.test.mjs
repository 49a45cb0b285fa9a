// Every upload and download belongs to the account that is signed in: the shell's own client follows a
// sign-in made in its frame, and a change of account never carries the previous account's store,
// device or database into the next download or upload.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';

let env;
const contexts = [];
before(async () => {
  env = await startEnv();
});
after(async () => {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
  await env?.close();
});
beforeEach(async () => {
  for (const c of contexts.splice(0)) await c.close().catch(() => {});
  env.cloud.reset();
  env.admin.set({ sso: 'none', session: null, page: 'ok' });
});

const DEV = 'ZQV-100001'; // the native double's device number, registered for stores 6 and 22 only
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// fn may meet a frame between two documents: that counts as not yet
async function until(fn, what, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(25))
    if (
      await Promise.resolve()
        .then(fn)
        .catch(() => false)
    )
      return;
  throw new Error(`timed out waiting for ${what}`);
}
const sent = (path) => env.cloud.requests().filter((r) => r.method !== 'OPTIONS' && r.path === path);
const order = (n) => ({
  id: n,
  client_no: `${DEV}-${String(n).padStart(6, '0')}-20261215`,
  items_json: '[]',
  item_count: 0,
  total: 1,
  discount: 0,
  payable: 1,
  paid: 1,
  pay_method: 'cash',
  member_id: null,
  member_name: null,
  balance_after: null,
  created_at: '2026-12-15 09:30:00',
  synced: 0,
  sync_error: null,
});

// Two shops, each with its owner, its store and one registered till; a third account has no shop.
const SHOPS = {
  a: { uid: 'owner-a', phone: '13900000011', store: 11, tenant: 1, dev: 'ZQV-110011' },
  b: { uid: 'owner-b', phone: '13900000022', store: 22, tenant: 2, dev: 'ZQV-220022' },
  c: { uid: 'owner-c', phone: '13900000033' },
};
function seedShops() {
  for (const s of Object.values(SHOPS)) env.cloud.addUser({ id: s.uid, phone: s.phone, password: 'pw' });
  env.cloud.seed(
    'tenant',
    [SHOPS.a, SHOPS.b].map((s) => ({
      id: s.tenant,
      merchant_name: s.uid,
      default_store_id: s.store,
      contact_phone: s.phone,
    })),
  );
  env.cloud.seed(
    'pos_device',
    [
      [11, SHOPS.a.dev],
      [22, SHOPS.b.dev],
      [22, DEV],
      [6, 'ZQV-060006'],
      [6, DEV],
    ].map(([store, dev], i) => ({ id: i, store_id: store, device_no: dev, status: 'active' })),
  );
  env.cloud.seed(
    'goods',
    [6, 11, 22].map((store) => ({ id: store, store_id: store, name: '店' + store, sale_price: 1 })),
  );
  env.cloud.seed(
    'reminder',
    [11, 22].map((store) => ({
      id: store,
      store_id: store,
      tenant_id: store === 11 ? 1 : 2,
      remind_type: 1,
      title: '店' + store,
      remind_time: '2020-01-01T00:00:00.000Z',
      status: 0,
    })),
  );
}
// Stored as a sign-in of that shop leaves it.
function signedIn(shop) {
  const s = env.cloud.session(shop.uid);
  return {
    zqv_at: s.access_token,
    zqv_rt: s.refresh_token,
    zqv_exp: String(Date.now() + 3_000_000),
    zqv_mail: shop.phone,
    zqv_uid: shop.uid,
    zqv_store: String(shop.store),
    zqv_tenant: String(shop.tenant),
    zqv_dev: shop.dev,
  };
}

async function open(path, o) {
  const r = await env.open(path, o);
  contexts.push(r.context);
  return r;
}

test("a sign-in in the framed sync centre: the shell's next upload and reminder read use its store and a device of it", async () => {
  seedShops();
  // The shell loads while another store's values are stored, then the frame signs in as shop A.
  const r = await open(null, {
    storage: { zqv_store: '6', zqv_dev: 'ZQV-060006' },
    replies: { list_orders: [order(1)] },
  });
  await r.page.clock.pauseAt(Date.now() + 1000);
  await r.page.goto(env.appUrl + 'index.html');
  await r.native.waitFor('day_stat');
  await r.page.evaluate(() => window.__goto('sync'));
  const frame = () => r.page.frames().find((f) => f.url().includes('sync.html'));
  // the paused clock holds animation frames, so the form is driven from inside the page
  await until(
    () =>
      frame().evaluate((phone) => {
        const b = document.getElementById('bLogin');
        if (!b) return false;
        document.getElementById('acctMail').value = phone;
        document.getElementById('acctPwd').value = 'pw';
        b.click();
        return true;
      }, SHOPS.a.phone),
    'the sign-in form',
  );
  await until(
    async () => (await frame()?.textContent('#acctTxt'))?.startsWith('已登录'),
    'the signed-in bar',
  );

  await r.page.clock.runFor(8000); // the shell's first upload tick
  await until(() => sent('/functions/v1/orders-batch').length === 1, 'the upload');
  const body = sent('/functions/v1/orders-batch')[0].json;
  assert.deepEqual(
    [body.device_no, body.orders[0].store_id, body.orders[0].device_no],
    [SHOPS.a.dev, 11, SHOPS.a.dev],
  );
  assert.equal(r.native.calls('switch_account').at(-1).args.uid, SHOPS.a.uid);

  await r.page.clock.runFor(120000);
  await until(() => sent('/rest/v1/reminder').length > 0, 'the reminder read');
  assert.match(sent('/rest/v1/reminder').at(-1).query, /&store_id=eq\.11$/);
  await until(async () => (await r.page.$eval('#remBdg', (b) => b.textContent)) === '1', 'the badge');
  assert.deepEqual(r.errors, []);
});

test("a change of account: the next download and upload use only the new account's store, token and database", async () => {
  const cases = [
    {
      name: "sign-out, then another user's single sign-on",
      to: SHOPS.b,
      store: 22,
      storage: () => signedIn(SHOPS.a),
      async act(page) {
        env.admin.set({ sso: 'session', session: env.cloud.session(SHOPS.b.uid) });
        await page.click('#bLogout');
        await page.waitForFunction(
          (p) => document.getElementById('acctTxt').textContent === `已登录 · ${p} · 订单可补传`,
          SHOPS.b.phone,
        );
      },
    },
    {
      name: 'a password sign-in whose account has no shop',
      to: SHOPS.c,
      store: 6,
      // what an earlier version left behind after signing shop A out
      storage: () => ({ zqv_store: '11', zqv_tenant: '1', zqv_dev: SHOPS.a.dev }),
      async act(page) {
        await page.fill('#acctMail', SHOPS.c.phone);
        await page.fill('#acctPwd', 'pw');
        await page.click('#bLogin');
        await page.waitForSelector('#bLogout');
      },
    },
    {
      name: "the settings page's single sign-on",
      to: SHOPS.b,
      store: 22,
      page: 'settings.html',
      storage: () => ({}),
      async act(page) {
        env.admin.set({ sso: 'session', session: env.cloud.session(SHOPS.b.uid) });
        await page.waitForFunction(() =>
          document.getElementById('acctStatus').textContent.startsWith('已登录'),
        );
        await page.evaluate(() => flushOrders()); // an upload right after, as the shell's tick may run
        await page.goto(env.appUrl + 'sync.html');
        await page.waitForSelector('#bLogout');
      },
    },
  ];
  for (const c of cases) {
    env.cloud.reset();
    seedShops();
    env.admin.set({ sso: 'none', session: null });
    const { page, native } = await open(c.page || 'sync.html', {
      storage: c.storage(),
      replies: { list_orders: [order(1)] },
    });
    if (!c.page) await page.waitForSelector(c.storage().zqv_at ? '#bLogout' : '#bLogin');
    await c.act(page);
    await page.click('#bSync');
    await page.waitForFunction(() => /同步完成|同步中断/.test(document.getElementById('logs').textContent));

    const switched = native
      .calls()
      .map((x, i) => [x, i])
      .filter(([x]) => x.cmd === 'switch_account');
    const firstNew = switched.find(([x]) => x.args.uid === c.to.uid);
    assert.ok(firstNew, c.name + ': never switched to the new account');
    for (const cmd of ['sync_goods', 'list_orders']) {
      const at = native.calls().findIndex((x) => x.cmd === cmd);
      assert.ok(at > firstNew[1], `${c.name}: ${cmd} before the switch`);
    }
    assert.deepEqual(
      sent('/rest/v1/goods').map((r) => new URLSearchParams(r.query).get('store_id')),
      ['eq.' + c.store],
      c.name,
    );
    assert.deepEqual(
      native.calls('sync_goods').map((x) => x.args.list.map((g) => g.id)),
      [['gd' + c.store]],
      c.name,
    );
    const ups = sent('/functions/v1/orders-batch');
    assert.ok(ups.length >= 1, c.name + ': nothing uploaded');
    for (const u of ups) {
      assert.deepEqual(
        [u.json.device_no, u.json.orders[0].store_id, env.cloud.whose(u.headers.authorization.slice(7))],
        [DEV, c.store, c.to.uid],
        c.name,
      );
    }
  }
});
