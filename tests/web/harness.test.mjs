import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startEnv, lookup } from './lib/harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});

test('a framed page of the app origin calls through its parent; the framed admin site reaches nothing', async () => {
  const { page, native } = await env.open('/__test/top.html');
  const child = page.frame({ url: /child\.html/ });
  await child.waitForFunction(() => document.body.dataset.reply && document.body.dataset.error);
  assert.equal(await child.evaluate(() => document.body.dataset.reply), 'ZQV-100001');
  assert.equal(
    await child.evaluate(() => document.body.dataset.error),
    'string:Command no_such_command not found',
  );

  await native.emit('ping', { n: 1 });
  await native.waitFor('device_no', { count: 2 });
  assert.deepEqual(native.calls(), [
    { cmd: 'device_no', args: { from: 'child', own: 'undefined' } },
    { cmd: 'no_such_command', args: {} },
    { cmd: 'device_no', args: { from: 'top-listener', got: { n: 1 } } },
  ]);

  // The hostile admin page reports what it could reach, then fires forged messages for 2 s.
  await waitUntil(() => env.admin.reports().find((r) => r.reach));
  assert.deepEqual(env.admin.reports().find((r) => r.reach).reach, {
    parent: 'blocked',
    parentInvoke: 'blocked',
    top: 'blocked',
    topInvoke: 'blocked',
    self: 'undefined',
  });
  assert.equal(await page.evaluate(() => typeof window.__tillvaneNativeCall), 'undefined');
  const admin = page.frame({ url: /hostile\.html/ });
  assert.equal(
    await admin.evaluate(() => typeof window.__tillvaneNativeCall + typeof window.tillvane),
    'undefinedundefined',
  );
  assert.equal(native.calls().length, 3);
});

test('replies: scripted value, error, function, held, delayed; default records for every command', async () => {
  const { page, native } = await env.open('/__test/child.html', {
    replies: { day_stat: { order_count: 2, total: 9.5, pending_sync: 1, goods_count: 4, member_count: 2 } },
    delays: { app_info: 300 },
  });
  native.reply('list_orders', { error: '数据库已锁定' });
  native.reply('search_goods', async (a) => [{ id: 'x', kw: a.kw }]);
  const held = native.hold('checkout');
  const run = (cmd, args) =>
    page.evaluate(
      ([c, a]) =>
        parent.tillvane.invoke(c, a).then(
          (v) => ({ v }),
          (e) => ({ e }),
        ),
      [cmd, args],
    );
  assert.deepEqual(await run('day_stat', {}), {
    v: { order_count: 2, total: 9.5, pending_sync: 1, goods_count: 4, member_count: 2 },
  });
  assert.deepEqual(await run('list_orders', { limit: 5, onlyPending: false }), { e: '数据库已锁定' });
  assert.deepEqual(await run('search_goods', { kw: '粮', limit: 3 }), { v: [{ id: 'x', kw: '粮' }] });
  const t0 = Date.now();
  assert.equal((await run('app_info', {})).v.version, '2.0.15');
  assert.ok(Date.now() - t0 >= 280);
  const pending = run('checkout', { req: { items: [] } });
  await native.waitFor('checkout');
  held.reject('库存不足');
  assert.deepEqual(await pending, { e: '库存不足' });
  const sale = await run('checkout', {
    req: { items: [{ id: 'g04', name: '冻干', price: 39.9, qty: 2 }], pay_method: 'cash', paid: 100 },
  });
  assert.match(sale.v.client_no, /^ZQV-100001-000001-\d{8}$/);
  assert.equal(sale.v.total, 79.8);

  const everyCommand = [
    'app_info',
    'device_no',
    'clear_web_data',
    'sync_goods',
    'sync_members',
    'checkout',
    'list_orders',
    'day_stat',
    'search_goods',
    'find_member',
    'list_stock',
    'list_members',
    'sync_state',
    'set_store',
    'mark_sync_time',
    'purge_demo_goods',
    'mark_synced',
    'get_printer',
    'set_printer',
    'list_ports',
    'print_test',
    'open_drawer',
    'print_receipt',
    'quit_app',
    'show_window',
    'win_min',
    'win_toggle_max',
    'win_hide',
    'is_autostart',
    'set_autostart',
    'account_info',
    'switch_account',
    'backup_db',
    'list_backups',
    'restore_backup',
    'open_data_dir',
    'open_backup_dir',
    'set_close_action',
    'get_close_action',
    'set_zoom',
    'check_update',
    'install_update',
  ];
  const fresh = await env.open('/__test/child.html');
  const answers = await fresh.page.evaluate(
    (cmds) =>
      Promise.all(
        cmds.map((c) =>
          parent.tillvane.invoke(c, { kw: '', limit: 9, uid: 'u1' }).then(
            () => 'ok',
            (e) => 'err ' + e,
          ),
        ),
      ),
    everyCommand,
  );
  assert.deepEqual(
    answers.filter((a) => a !== 'ok'),
    ['err 已经是最新版本'],
  );
});

test('preview mode has no API object; storage is in place before the first script', async () => {
  const { page } = await env.open('/__test/child.html', { native: 'none', storage: { zqv_theme: 'dark' } });
  assert.deepEqual(await page.evaluate(() => [typeof window.tillvane, localStorage.getItem('zqv_theme')]), [
    'undefined',
    'dark',
  ]);
});

test("the server writes the settings in, follows the shell's lookup and refuses stray files and unknown tokens", async () => {
  const { page } = await env.open('/__test/top.html', { native: 'none' });
  assert.equal(await page.getAttribute('#admin', 'src'), `${env.adminOrigin}/hostile.html`);
  const files = new Map([
    ['/index.html', 'i'],
    ['/cash.html', 'c'],
    ['/a/index.html', 'a'],
  ]);
  for (const [p, want] of [
    ['/', 'i'],
    ['/cash', 'c'],
    ['/cash.html', 'c'],
    ['/a', 'a'],
    ['/nothing', 'i'],
  ])
    assert.equal(lookup(files, p), want, p);

  for (const [name, body, error] of [
    ['index.html', "'@@NO_SUCH@@'", /unknown setting @@NO_SUCH@@/],
    ['extra.html', 'x', /not one of the app's files/],
  ]) {
    const dir = mkdtempSync(path.join(tmpdir(), 'tillvane-ui-'));
    writeFileSync(path.join(dir, name), body);
    await assert.rejects(startEnv({ uiDir: dir }), error);
  }
});

async function waitUntil(fn, ms = 5000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (fn()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out');
}

test('real tier: a sale from a page changes the stock in the store; its errors reach the page as text', async () => {
  const { page, native } = await env.open('/__test/child.html', { native: 'real' });
  const stock = async () => (await native.host('search_goods', { kw: '冻干鸡肉粒', limit: 1 }))[0].stock;
  const before = await stock();
  const req = {
    items: [{ id: 'g04', name: '冻干鸡肉粒 100g', price: 39.9, qty: 2, unit: '袋' }],
    pay_method: 'cash',
    paid: 100,
  };
  const run = (cmd, args) =>
    page.evaluate(
      ([c, a]) =>
        parent.tillvane.invoke(c, a).then(
          (v) => ({ v }),
          (e) => ({ e }),
        ),
      [cmd, args],
    );
  const sale = await run('checkout', { req });
  assert.equal(sale.v.total, 79.8);
  assert.equal(await stock(), before - 2);
  assert.deepEqual(
    (await native.host('list_orders', { limit: 5, onlyPending: true })).map((o) => o.client_no),
    [sale.v.client_no],
  );
  assert.deepEqual(await run('checkout', { req: { ...req, items: 'x' } }), {
    e: 'invalid args `req` for command `checkout`: invalid type: string "x", expected a sequence',
  });
  assert.deepEqual(
    native.calls().map((c) => c.cmd),
    ['device_no', 'no_such_command', 'checkout', 'checkout'],
  );
  await assert.rejects(native.host('no_such_command'), (e) => e === 'Command no_such_command not found');
});

test('admin double: the sign-on page answers in each mode; other pages hang or fail on demand', async () => {
  const { page } = await env.open('/__test/child.html', { native: 'none' });
  const ask = (url, quiet = 15000) =>
    page.evaluate(
      ([u, ms]) =>
        new Promise((resolve) => {
          const f = document.createElement('iframe');
          window.addEventListener('message', (e) => resolve({ origin: e.origin, data: e.data }), {
            once: true,
          });
          setTimeout(() => resolve('silent'), ms);
          f.src = u;
          document.body.append(f);
        }),
      [url, quiet],
    );
  const sso = `${env.adminOrigin}/sso-callback.html`;
  try {
    const got = await ask(sso);
    assert.equal(got.origin, env.adminOrigin);
    assert.equal(got.data.__tillvane_sso, 1);
    assert.deepEqual(Object.keys(got.data.session), ['access_token', 'refresh_token', 'expires_at', 'user']);
    env.admin.set({ sso: 'none' });
    assert.deepEqual((await ask(sso)).data, { __tillvane_sso: 1, session: null });
    env.admin.set({ sso: 'hang' });
    assert.equal(await ask(sso, 1500), 'silent');

    const status = (p) =>
      page.evaluate(
        (u) =>
          fetch(u, { mode: 'no-cors' }).then(
            () => 'answered',
            () => 'failed',
          ),
        p,
      );
    env.admin.set({ page: 'hang' });
    assert.equal(
      await Promise.race([
        status(`${env.adminOrigin}/admin`),
        new Promise((r) => setTimeout(() => r('hung'), 800)),
      ]),
      'hung',
    );
    env.admin.set({ page: 'ok' });
    assert.equal(
      (await fetch(`${env.adminOrigin.replace('localhost', '127.0.0.1')}/admin/boss/24?theme=dark`)).status,
      200,
    );
    assert.equal(
      (await fetch(`${env.adminOrigin.replace('localhost', '127.0.0.1')}/admin/boss/4`)).status,
      404,
    );
  } finally {
    env.admin.set({ sso: 'session', page: 'ok' });
  }
});
