import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(fn, what, ms = 5000) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(25)) if (await fn()) return;
  throw new Error(`timed out waiting for ${what}`);
}

// A local page that counts its loads and the tabs it is handed, standing in for a framed page.
const STUB = `<!doctype html><meta charset="utf-8"><script>
  var n = Number(sessionStorage.getItem('loads:' + location.pathname) || 0) + 1;
  sessionStorage.setItem('loads:' + location.pathname, n);
  window.loads = n; window.got = [];
  window.__setTab = function (t) { window.got.push(t); };
</script><body>stub</body>`;

// Opens the shell with stand-ins for the framed local pages and, when given, for the cloud client.
async function shell(o = {}) {
  const s = await env.open(null, o);
  // fake time moves only when a test says so
  if (o.clock) await s.page.clock.pauseAt(Date.now() + 1000);
  if (o.plan)
    await s.context.addInitScript((p) => {
      window.plan = p;
    }, o.plan);
  await s.context.route(/\/(cash|orders|lookup|reminders|sync|print|settings)\.html/, (r) =>
    r.fulfill({ contentType: 'text/html; charset=utf-8', body: STUB }),
  );
  await s.context.route(/\/cloud\.js/, (r) =>
    o.cloudJs === undefined
      ? r.fulfill({ status: 404, body: '' })
      : o.cloudJs === 'real'
        ? r.continue()
        : r.fulfill({ contentType: 'text/javascript', body: o.cloudJs }),
  );
  await s.page.goto(new URL('index.html', env.appUrl).href);
  if (o.native !== 'none') await s.native.waitFor('day_stat');
  s.src = () => s.page.$eval('#view', (f) => f.getAttribute('src'));
  s.tab = () => s.page.$eval('.ni.on', (b) => b.dataset.tab);
  s.text = (sel) => s.page.$eval(sel, (e) => e.textContent);
  s.frame = () => s.page.frames().find((f) => f.parentFrame() === s.page.mainFrame());
  // the framed document's answer, or undefined while it is being replaced
  s.inFrame = (fn) => Promise.resolve(s.frame()?.evaluate(fn)).catch(() => undefined);
  s.post = (data) => s.page.evaluate((d) => window.postMessage(d, '*'), data);
  s.store = (k) => s.page.evaluate((key) => localStorage.getItem(key), k);
  return s;
}

test('start: the account is followed, the figures and the sync badge show what the store says', async () => {
  const figures = { order_count: 2, total: 12.5, pending_sync: 3, goods_count: 4, member_count: 2 };
  const cases = [
    {
      storage: { zqv_at: 't', zqv_uid: 'u-1', zqv_uname: '小店' },
      stat: figures,
      uid: 'u-1',
      name: '小店',
      badge: ['bdg', '3', false],
      title: '同步中心 · 3 笔待补传',
    },
    {
      storage: { zqv_mail: '13800001111' },
      stat: figures,
      uid: 'guest',
      name: '13800001111',
      badge: ['bdg', '3', false],
      title: '同步中心 · 3 笔待补传',
    },
    {
      storage: {},
      stat: figures,
      uid: 'guest',
      name: '',
      badge: ['bdg ghost', '', false],
      title: '同步中心 · 3 笔待补传（登录后自动上传）',
    },
    {
      storage: { zqv_at: 't' },
      stat: { ...figures, pending_sync: 0 },
      uid: 'guest',
      name: '',
      badge: ['bdg', '0', true],
      title: '同步中心',
    },
  ];
  for (const c of cases) {
    const s = await shell({ storage: c.storage, replies: { day_stat: c.stat } });
    await s.native.waitFor('day_stat', { count: 2 });
    await until(async () => (await s.text('#dbState')) === '正常', 'figures');
    assert.deepEqual(s.native.calls('switch_account'), [
      { cmd: 'switch_account', args: { uid: c.uid, name: c.name } },
    ]);
    assert.deepEqual(
      await s.page.evaluate(() => {
        const b = document.getElementById('navBdg');
        return [b.className, b.textContent, b.hidden, document.querySelector('[data-tab=sync]').title];
      }),
      [...c.badge, c.title],
    );
    assert.deepEqual(await Promise.all(['#devId', '#queueN', '#kQueue', '#kToday'].map(s.text)), [
      'ZQV-100001',
      String(c.stat.pending_sync),
      c.stat.pending_sync + '笔',
      '¥12.502 单',
    ]);
    await s.context.close();
  }

  // a store that cannot answer leaves the placeholders
  const s = await shell({
    replies: { day_stat: { error: 'database is locked' }, app_info: { error: 'database is locked' } },
  });
  await s.native.waitFor('day_stat', { count: 2 });
  await sleep(100);
  assert.deepEqual(await Promise.all(['#devId', '#queueN', '#dbState'].map(s.text)), ['—', '—', '—']);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('a stored zoom other than 1 is handed to the window once at start', async () => {
  for (const [stored, calls] of [
    ['1.25', [{ scale: 1.25 }]],
    ['1', []],
    ['abc', []],
    ['', []],
    [undefined, []],
  ]) {
    const s = await shell({ storage: stored === undefined ? {} : { zqv_zoom: stored } });
    await s.native.waitFor('day_stat', { count: 2 });
    assert.deepEqual(
      s.native.calls('set_zoom').map((c) => c.args),
      calls,
      `zqv_zoom ${stored}`,
    );
    await s.context.close();
  }
});

test('rail: collapsed unless "0" is stored; the toggle and an own __rail message store the state', async () => {
  for (const [stored, mini] of [
    [undefined, true],
    ['1', true],
    ['0', false],
    ['yes', true],
  ]) {
    const s = await shell({ native: 'none', storage: stored === undefined ? {} : { railMini2: stored } });
    assert.deepEqual(
      await s.page.evaluate(() => {
        const t = document.getElementById('railToggle');
        return [
          document.getElementById('rail').classList.contains('mini'),
          t.title,
          t.getAttribute('aria-expanded'),
          document.querySelector('[data-tab=cash]').title,
          localStorage.getItem('railMini2'),
        ];
      }),
      mini ? [true, '展开导航', 'false', '收银台', stored ?? null] : [false, '收起导航', 'true', '', '0'],
      `stored ${stored}`,
    );
    await s.context.close();
  }
  const s = await shell({ native: 'none' });
  await s.page.click('#railToggle');
  assert.deepEqual(
    [
      await s.store('railMini2'),
      await s.page.$eval('[data-tab=remind]', (b) => b.title),
      await s.page.$eval('[data-tab=cash]', (b) => b.hasAttribute('title')),
    ],
    ['0', '提醒中心', false],
  );
  await s.post({ __rail: 1 });
  await until(async () => (await s.store('railMini2')) === '1', 'collapse by message');
  await s.post({ __rail: 0 });
  await until(async () => (await s.store('railMini2')) === '0', 'expand by message');
  await s.context.close();
});

test('tabs load their pages; the administration site keeps its page and gets the theme', async () => {
  const s = await shell({ storage: { zqv_theme: 'dark' } });
  const admin = env.adminOrigin;
  assert.equal(await s.src(), admin + '/admin');
  await s.page.click('[data-tab=cash]');
  assert.deepEqual([await s.src(), await s.tab()], ['cash.html', 'cash']);
  await s.post({ __open: '/admin/boss/3' });
  await until(async () => (await s.src()) === admin + '/admin/boss/3?theme=dark', 'openAdmin');
  assert.equal(await s.tab(), 'work');
  await s.page.click('[data-tab=work]');
  assert.equal(await s.src(), admin + '/admin/boss/3?theme=dark');
  await s.page.click('[data-tab=order]');
  await s.page.click('[data-tab=work]');
  assert.equal(await s.src(), admin + '/admin?theme=dark');

  // a query of its own keeps one theme, and a fragment stays a fragment
  await s.post({ __open: '/admin/boss/5?theme=light&a=1#top' });
  await until(async () => (await s.src()).includes('/boss/5'), 'openAdmin with a query');
  assert.equal(await s.src(), admin + '/admin/boss/5?theme=dark&a=1#top');

  await s.page.evaluate(() => window.__goto('print'));
  assert.deepEqual([await s.src(), await s.tab()], ['print.html', 'print']);
  await s.context.close();
});

test('openAdmin refuses any address that would leave the administration site', async () => {
  const s = await shell();
  await s.page.click('[data-tab=cash]');
  const bad = [
    '//evil.example/x',
    '/\\evil.example/x',
    '/\t/evil.example',
    '\\/evil.example',
    'admin/boss/3',
    'https://evil.example/admin',
    'javascript:alert(1)',
    '',
    3,
    null,
    ['/admin/boss/3'],
  ];
  for (const path of bad) await s.post({ __open: path });
  await s.post({ __nav: 'order' }); // messages are handled in order: once this lands, the others have
  await until(async () => (await s.tab()) === 'order', 'the marker message');
  assert.equal(await s.src(), 'orders.html');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('stock and member hand the tab to the lookup page, at once when it is already shown', async () => {
  const s = await shell({ native: 'none' });
  await s.page.click('[data-tab=stock]');
  await until(async () => (await s.inFrame(() => window.got?.length)) === 1, 'the first hand-over');
  await s.page.click('[data-tab=member]');
  await until(async () => (await s.inFrame(() => window.got.length)) === 2, 'the second hand-over');
  assert.deepEqual(await s.frame().evaluate(() => [window.got, window.loads]), [['stock', 'member'], 1]);
  await s.context.close();
});

test('messages of another origin are ignored whatever they hold; own messages are acted on', async () => {
  const s = await shell({ storage: { zqv_at: 't' } });
  const seen = env.admin.reports().length;
  await s.post({ __open: '/hostile.html' });
  // the hostile page forges __nav, __open, __logout, __theme, __rail and a sign-on ten times over 2 s
  await until(
    () =>
      env.admin
        .reports()
        .slice(seen)
        .some((r) => r.reach),
    'the hostile page',
    8000,
  );
  await sleep(2300);
  assert.deepEqual(
    await s.page.evaluate(() => [
      document.getElementById('view').getAttribute('src'),
      document.querySelector('.ni.on').dataset.tab,
      document.documentElement.dataset.theme,
      document.getElementById('rail').classList.contains('mini'),
      localStorage.getItem('railMini2'),
      localStorage.getItem('zqv_at'),
    ]),
    [env.adminOrigin + '/hostile.html?theme=light', 'work', 'light', true, null, 't'],
  );
  assert.deepEqual(
    s.native
      .calls()
      .map((c) => c.cmd)
      .filter((c) => c === 'clear_web_data' || c === 'switch_account'),
    ['switch_account'],
  );

  // a value shaped like a selector is only a tab name that matches nothing
  await s.post({ __nav: '"], .ni, [data-tab="' });
  await s.post({ __nav: 'sync' });
  await until(async () => (await s.tab()) === 'sync', 'own __nav');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test("sign-out from a page clears the session, every origin's data, opens the guest and reloads", async () => {
  const session = { zqv_at: 'a', zqv_rt: 'r', zqv_exp: '1', zqv_mail: 'm', zqv_uid: 'u-1', zqv_uname: 'n' };
  const s = await shell({ storage: { ...session, zqv_store: '8', zqv_tenant: '3', zqv_dev: 'ZQV-1' } });
  const clear = s.native.hold('clear_web_data');
  await s.post({ __logout: 1 });
  await s.native.waitFor('clear_web_data');
  await sleep(100);
  assert.equal(s.native.calls('switch_account').length, 1); // waits for the clearing first
  const reloaded = s.page.waitForEvent('load');
  clear.resolve(null);
  await reloaded;
  await s.native.waitFor('switch_account', { count: 3 });
  assert.deepEqual(
    s.native.calls().filter((c) => c.cmd === 'clear_web_data' || c.cmd === 'switch_account'),
    [
      { cmd: 'switch_account', args: { uid: 'u-1', name: 'n' } },
      { cmd: 'clear_web_data', args: {} },
      { cmd: 'switch_account', args: { uid: 'guest', name: '未登录' } },
      { cmd: 'switch_account', args: { uid: 'guest', name: '' } },
    ],
  );
  // the store, tenant and device go with the account that signed out
  assert.deepEqual(await s.page.evaluate(() => Object.fromEntries(Object.entries(localStorage))), {});
  await s.context.close();
});

test('account following: only a uid change calls switch_account; a switch reloads the frame', async () => {
  const s = await shell({ clock: true, storage: { zqv_uname: '甲' } });
  await s.native.waitFor('switch_account');
  await s.post({ __open: '/admin/boss/3?x=1#sec' });
  await until(async () => (await s.src()).includes('#sec'), 'the site page');
  // signed in elsewhere: the double reports a switch, the framed site gets a fresh address without fragment
  await s.page.evaluate(() => localStorage.setItem('zqv_uid', 'u-1'));
  await s.page.clock.runFor(20000);
  await until(async () => (await s.src()).includes('_r='), 'the reload marker');
  const first = new URL(await s.src());
  assert.deepEqual(
    [first.origin + first.pathname, [...first.searchParams.keys()], first.hash],
    [env.adminOrigin + '/admin/boss/3', ['x', 'theme', '_r'], ''],
  );
  assert.deepEqual(
    s.native.calls('switch_account').map((c) => c.args),
    [
      { uid: 'guest', name: '甲' },
      { uid: 'u-1', name: '甲' },
    ],
  );
  await s.page.evaluate(() => localStorage.setItem('zqv_uname', '乙'));
  await s.page.clock.runFor(20000);
  await s.native.waitFor('day_stat', { count: 6 });
  assert.equal(s.native.calls('switch_account').length, 2);

  // signed out elsewhere, with a local page in the frame: the guest opens and the page reloads in place
  await s.page.click('[data-tab=cash]');
  await until(async () => (await s.inFrame(() => window.loads)) === 1, 'the cash stand-in');
  s.native.reply('switch_account', { error: '打开账号数据库失败：disk full' });
  await s.page.evaluate(() => localStorage.removeItem('zqv_uid'));
  await s.page.clock.runFor(20000);
  await s.native.waitFor('switch_account', { count: 3 });
  await until(
    () => s.console.some((l) => l.text.startsWith('[account]') && l.text.includes('disk full')),
    'the log line',
  );
  s.native.reply('switch_account', (a) => ({
    uid: a.uid,
    name: a.name,
    db_path: '/d/guest.db',
    db_size: 1,
    is_guest: true,
    switched: true,
  }));
  await s.page.clock.runFor(20000);
  await s.native.waitFor('switch_account', { count: 4 });
  await until(async () => (await s.inFrame(() => window.loads)) === 2, 'the in-place reload');
  assert.deepEqual(
    s.native
      .calls('switch_account')
      .slice(2)
      .map((c) => c.args),
    [
      { uid: 'guest', name: '乙' },
      { uid: 'guest', name: '乙' },
    ],
  );
  assert.equal(await s.src(), 'cash.html');
  await s.page.clock.runFor(20000);
  await s.native.waitFor('day_stat', { count: 12 });
  assert.equal(s.native.calls('switch_account').length, 4);
  await s.context.close();
});

test('a new version is announced once per version, also across reloads', async () => {
  const offer = (v) => ({ available: true, current: '2.0.15', version: v, notes: '', date: '' });
  const s = await shell({ clock: true, replies: { check_update: offer('2.1.0<b>') } });
  await s.page.clock.runFor(14000);
  assert.equal(s.native.calls('check_update').length, 0);
  await s.page.clock.runFor(1000);
  await s.native.waitFor('check_update');
  await until(() => s.page.$('#updCard .uc'), 'the card');
  assert.deepEqual(
    await s.page.evaluate(() => [
      document.querySelector('#updCard .u1').textContent,
      document.getElementById('setBdg').hidden,
      document.getElementById('setBdg').textContent,
      document.getElementById('setBdg').title,
      localStorage.getItem('zqv_upd_seen'),
    ]),
    ['客户端有新版本 v2.1.0<b>', false, '1', '有新版本 v2.1.0<b>', '2.1.0<b>'],
  );
  await s.page.click('#updCard .uc');
  assert.deepEqual([await s.page.$eval('#updCard', (e) => e.hidden), await s.tab()], [true, 'set']);

  const again = async (reply, shown) => {
    s.native.reply('check_update', reply);
    const n = s.native.calls('check_update').length;
    await s.page.reload();
    await s.page.clock.runFor(15000);
    await s.native.waitFor('check_update', { count: n + 1 });
    await sleep(200);
    assert.equal(!!(await s.page.$('#updCard .uc')), shown, JSON.stringify(reply));
  };
  await again(offer('2.1.0<b>'), false);
  await again({ error: 'network down' }, false);
  await until(
    () => s.console.some((l) => l.text.startsWith('[upd] 检查更新跳过') && l.text.includes('network down')),
    'log',
  );
  await again({ available: false, current: '2.0.15', version: '2.0.15', notes: '', date: '' }, false);
  await again(offer('2.2.0'), true);
  await s.context.close();
});

// The icons a button shows, by class: what the cashier sees, not a property the page set.
function shownIcons(page, button) {
  return page.$$eval(button + ' svg', (icons) =>
    icons.filter((i) => getComputedStyle(i).display !== 'none').map((i) => i.getAttribute('class')),
  );
}

test('window buttons: close follows the close action, maximise its reply, failures only log', async () => {
  for (const [action, cmd] of [
    ['quit', 'quit_app'],
    ['tray', 'win_hide'],
    [{ error: 'no such key' }, 'win_hide'],
  ]) {
    const s = await shell({ replies: { get_close_action: action } });
    await s.page.click('#bClose');
    await s.native.waitFor(cmd);
    assert.deepEqual(
      s.native
        .calls()
        .slice(-2)
        .map((c) => c.cmd),
      ['get_close_action', cmd],
    );
    await s.context.close();
  }
  const s = await shell({ replies: { win_min: { error: 'no window' } } });
  await s.page.click('#bMax');
  await until(async () => (await s.page.$eval('#bMax', (b) => b.title)) === '还原', 'restore title');
  assert.deepEqual(await shownIcons(s.page, '#bMax'), ['two']);
  s.native.reply('win_toggle_max', false);
  await s.page.click('#bMax');
  await until(async () => (await s.page.$eval('#bMax', (b) => b.title)) === '最大化', 'maximise title');
  assert.deepEqual(await shownIcons(s.page, '#bMax'), ['one']);
  await s.page.click('#bMin');
  await until(
    () => s.console.some((l) => l.text.startsWith('[win] win_min') && l.text.includes('no window')),
    'log',
  );
  await s.native.emit('tray-nav', 'cash');
  await until(async () => (await s.tab()) === 'cash', 'tray-nav');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('offline: the overlay follows the network; retry and offline cashier', async () => {
  const s = await shell({ native: 'none' });
  const state = () =>
    s.page.evaluate(() => [
      document.getElementById('offwrap').hidden,
      document.getElementById('netTxt').textContent,
      document.getElementById('offTitle').textContent,
    ]);
  await s.context.setOffline(true);
  await until(async () => (await state())[0] === false, 'the overlay');
  await s.page.click('#bRetry');
  assert.deepEqual(await state(), [false, '离线', '网络还没恢复，收银不受影响']);
  await s.page.click('#bGoCash');
  assert.deepEqual([(await state())[0], await s.tab(), await s.src()], [true, 'cash', 'cash.html']);
  await s.context.setOffline(false);
  await until(async () => (await state())[1] === '在线', 'online');
  await s.context.setOffline(true);
  await until(async () => (await state())[0] === false, 'the overlay again');
  await s.page.evaluate(() => Object.defineProperty(navigator, 'onLine', { get: () => true }));
  await s.page.click('#bRetry');
  assert.deepEqual(
    [(await state()).slice(0, 2), await s.tab(), await s.src()],
    [[true, '在线'], 'work', env.adminOrigin + '/admin?theme=light'],
  );
  await s.context.close();
});

test('outside the program: no bridge, navigation, theme and clock still work', async () => {
  const s = await shell({ native: 'none' });
  await s.page.click('[data-tab=order]');
  await s.page.click('#bTheme');
  assert.deepEqual(
    await s.page.evaluate(() => [
      typeof window.__invoke,
      document.documentElement.dataset.theme,
      document.getElementById('bTheme').title,
      /^\d\d:\d\d$/.test(document.getElementById('clock').textContent),
    ]),
    ['undefined', 'dark', '当前深色 · 点击切浅色', true],
  );
  assert.deepEqual(await shownIcons(s.page, '#bTheme'), ['moon']);
  await s.page.click('#bTheme');
  assert.deepEqual(await shownIcons(s.page, '#bTheme'), ['sun']);
  assert.equal(await s.src(), 'orders.html');
  assert.deepEqual(
    await s.page.evaluate(() => inv('app_info', {}).catch((e) => e)),
    await s.page.evaluate(() => NO_SHELL_ERROR),
  );
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

// The shell page and a framed page share one native-call function: whatever the bridge does, it answers a promise.
test('a native call that throws at once rejects with its text, on the shell page and through it', async () => {
  const { page, context } = await env.open('index.html', { native: 'none' });
  await page.click('[data-tab=print]');
  const frame = page.frames().find((f) => f.parentFrame() === page.mainFrame());
  await frame.waitForFunction(() => document.readyState === 'complete' && typeof inv === 'function');
  const call = (where) =>
    where.evaluate(() =>
      inv('app_info', {}).then(
        () => 'resolved',
        (e) => e,
      ),
    );
  assert.equal(await call(frame), await frame.evaluate(() => NO_SHELL_ERROR));
  await page.evaluate(() => {
    window.tillvane = {
      invoke: () => {
        throw new Error('bridge gone');
      },
    };
  });
  assert.deepEqual([await call(page), await call(frame)], ['bridge gone', 'bridge gone']);
  await page.evaluate(() => {
    window.__invoke = () => {
      throw 'frame bridge gone';
    };
  });
  assert.deepEqual([await call(page), await call(frame)], ['bridge gone', 'frame bridge gone']);
  await context.close();
});

test('the theme button turns the framed local page without a reload and tells the site its theme', async () => {
  const s = await shell({ native: 'none' });
  await s.page.click('[data-tab=sync]');
  await until(async () => (await s.inFrame(() => window.loads)) === 1, 'the stand-in');
  await s.frame().evaluate(() => {
    window.seen = [];
    window.addEventListener('message', (e) => window.seen.push([e.origin, e.data]));
  });
  await s.page.click('#bTheme');
  await until(async () => (await s.inFrame(() => window.seen.length)) === 1, 'the message');
  await sleep(100);
  assert.deepEqual(await s.frame().evaluate(() => [window.seen, window.loads]), [
    [[env.appOrigin, { __theme: 'dark' }]],
    1,
  ]);
  assert.equal(await s.store('zqv_theme'), 'dark');

  await s.page.click('[data-tab=work]');
  await until(async () => (await s.src()) === env.adminOrigin + '/admin?theme=dark', 'the site in dark');
  await sleep(300);
  const before = env.admin.reports().length;
  await s.page.click('#bTheme');
  await until(() => env.admin.reports().length > before, "the site's report");
  assert.deepEqual(env.admin.reports().slice(before), [{ theme: 'light', origin: env.appOrigin }]);
  await s.context.close();
});

test('the shell page framed inside itself stays inert', async () => {
  const s = await shell();
  await s.native.waitFor('day_stat', { count: 2 });
  await sleep(200);
  const before = s.native.calls().length;
  await s.page.evaluate(() => document.getElementById('view').setAttribute('src', 'index.html'));
  await until(async () => (await s.inFrame(() => document.readyState)) === 'complete', 'the framed copy');
  await sleep(500);
  assert.deepEqual(
    [s.native.calls().length, await s.inFrame(() => document.getElementById('view').getAttribute('src'))],
    [before, null],
  );
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('help card copies the support id or shows it', async () => {
  const s = await shell({ native: 'none' });
  await s.page.evaluate(() => {
    document.execCommand = () => false;
  });
  await s.page.click('#helpCard');
  assert.equal(await s.text('#tipBox'), '老板微信：' + env.settings.WECHAT_ID);
  await s.page.evaluate(() => {
    document.execCommand = () => true;
  });
  await s.page.click('#helpCard');
  assert.equal(await s.text('#tipBox'), '微信号已复制：' + env.settings.WECHAT_ID);
  await s.context.close();
});

// A cloud client that does what window.plan says and records what the shell asks of it.
const FAKE_CLOUD = `window.Cloud = (function () {
  var p = window.plan || {}, calls = window.cloudCalls = [];
  return {
    bootSession: function () { calls.push('boot'); return Promise.resolve(!!p.boot); },
    ssoPull: function (ms) { calls.push('sso ' + ms); return Promise.resolve(!!p.sso); },
    flushOrders: p.noFlush ? undefined : function () {
      calls.push('flush ' + arguments.length);
      return window.flushGate ? window.flushGate() : Promise.resolve(0);
    },
    pullReminders: function () {
      calls.push('remind');
      return p.remindFails ? Promise.reject(new Error('down')) : Promise.resolve(window.reminders || []);
    },
    remindOf: function (t) {
      return t === 2 ? { name: '寄养到期', target: '/admin/boss/5', color: '#C9861F' }
        : { name: '提醒', target: '/admin/boss/7', color: '#888780' };
    },
  };
})();`;

const cloudCalls = (s) => s.page.evaluate(() => window.cloudCalls || []);
const flushes = async (s) => (await cloudCalls(s)).filter((c) => c.startsWith('flush')).length;

test('session restore, then uploads: at once, 8 s later, then every zqv_sync_min minutes', async () => {
  const cases = [
    [undefined, 5],
    ['30', 30],
    ['0', 1],
    ['-3', 1],
    ['2.5', 2.5],
    ['abc', 5],
    ['', 5],
    ['1e400', 5],
  ];
  for (const [stored, minutes] of cases) {
    const storage = { zqv_at: 't', ...(stored === undefined ? {} : { zqv_sync_min: stored }) };
    const s = await shell({ clock: true, storage, plan: { boot: true }, cloudJs: FAKE_CLOUD });
    await until(async () => (await flushes(s)) === 1, 'the upload after the restore');
    await s.native.waitFor('day_stat', { count: 3 }); // the figures follow the upload; the timers start then
    await sleep(100);
    await s.page.clock.runFor(8000);
    await until(async () => (await flushes(s)) === 2, 'the upload 8 s later');
    await s.page.clock.runFor(minutes * 60000 - 8001);
    await sleep(50);
    assert.equal(await flushes(s), 2, `zqv_sync_min ${stored}: not before ${minutes} min`);
    await s.page.clock.runFor(2);
    await until(async () => (await flushes(s)) === 3, `zqv_sync_min ${stored}: after ${minutes} min`);
    assert.deepEqual(
      (await cloudCalls(s)).filter((c) => c.startsWith('flush')),
      ['flush 0', 'flush 0', 'flush 0'],
    );
    await s.context.close();
  }
});

test('restore: no stored session tries single sign-on; an upload waits for a session', async () => {
  const none = await shell({ clock: true, plan: { boot: false, sso: false }, cloudJs: FAKE_CLOUD });
  await until(async () => (await cloudCalls(none)).length === 2, 'the restore');
  await sleep(100);
  await none.page.clock.runFor(6 * 60000);
  await sleep(50);
  assert.deepEqual(await cloudCalls(none), ['boot', 'sso 12000']);
  await none.context.close();

  const sso = await shell({
    clock: true,
    storage: { zqv_rt: 'r' },
    plan: { boot: false, sso: true },
    cloudJs: FAKE_CLOUD,
  });
  await until(async () => (await flushes(sso)) === 1, 'the upload after sign-on');
  assert.deepEqual(await cloudCalls(sso), ['boot', 'sso 12000', 'flush 0']);
  assert.ok(sso.console.some((l) => l.text === '[SSO] 已从网页后台同步登录'));
  await sso.context.close();
});

test('upload guards: switched off, no session, offline or no client skip the tick', async () => {
  const cases = [
    ['switched off', { zqv_at: 't', zqv_auto_sync: '0' }, {}, false],
    ['no session', {}, {}, false],
    ['refresh token only', { zqv_rt: 'r' }, {}, true],
    ['auto_sync other than "0"', { zqv_at: 't', zqv_auto_sync: 'off' }, {}, true],
    ['no flushOrders', { zqv_at: 't' }, { noFlush: true }, false],
    ['offline', { zqv_at: 't' }, { offline: true }, false],
  ];
  for (const [name, storage, plan, runs] of cases) {
    const s = await shell({ clock: true, storage, plan: { boot: false, ...plan }, cloudJs: FAKE_CLOUD });
    await until(async () => (await cloudCalls(s)).includes('sso 12000'), 'the restore');
    await sleep(100); // the timers start once the restore has ended
    if (plan.offline) await s.context.setOffline(true);
    await s.page.clock.runFor(8000);
    await sleep(100);
    assert.equal(await flushes(s), runs ? 1 : 0, name);
    assert.deepEqual(s.errors, [], name);
    await s.context.close();
  }
});

test('one upload at a time: ticks while one runs are skipped', async () => {
  const s = await shell({
    clock: true,
    storage: { zqv_at: 't', zqv_sync_min: '1' },
    plan: { boot: true },
    cloudJs: FAKE_CLOUD,
  });
  await s.page.evaluate(() => {
    window.flushGate = () =>
      new Promise((r) => {
        window.release = r;
      });
  });
  await until(async () => (await flushes(s)) === 1, 'the first upload');
  await s.native.waitFor('day_stat', { count: 3 });
  await sleep(100);
  // the first upload ran before the gate was set; the 8 s tick holds the gate
  await s.page.clock.runFor(8000);
  await until(async () => (await flushes(s)) === 2, 'the held upload');
  await s.page.clock.runFor(3 * 60000);
  await sleep(100);
  assert.equal(await flushes(s), 2);
  const stats = s.native.calls('day_stat').length;
  await s.page.evaluate(() => window.release(0));
  await s.native.waitFor('day_stat', { count: stats + 1 });
  await s.page.clock.runFor(60000);
  await until(async () => (await flushes(s)) === 3, 'the next upload');
  await s.context.close();
});

test('reminders: badge, at most three cards a tick, each reminder popped up once', async () => {
  const five = [1, 2, 3, 4, 5].map((id) => ({
    id,
    remind_type: id === 1 ? 2 : 9,
    title: id === 1 ? '<b>旺财</b>' : '',
    content: id === 2 ? '<img src=x onerror=alert(1)>' : '',
    remind_time: '2026-12-15T09:00:00',
  }));
  const s = await shell({
    clock: true,
    storage: { zqv_at: 't', zqv_remind_seen: 'not json' },
    plan: { boot: false },
    cloudJs: FAKE_CLOUD,
  });
  await s.page.evaluate((r) => {
    window.reminders = r;
  }, five);
  await s.page.clock.runFor(400 + 11000);
  await sleep(50);
  assert.equal((await cloudCalls(s)).filter((c) => c === 'remind').length, 0);
  await s.page.clock.runFor(1000);
  await until(async () => (await s.page.$$('#remToast .rt')).length === 3, 'three cards');
  const cards = () =>
    s.page.$$eval('#remToast .rt', (l) =>
      l.map((c) => [
        c.querySelector('.rt1 b').textContent,
        c.querySelector('.rt2').textContent,
        c.querySelector('.rt1 i').style.backgroundColor,
      ]),
    );
  assert.deepEqual(await cards(), [
    ['<b>旺财</b>', '寄养到期到点了', 'rgb(201, 134, 31)'],
    ['提醒', '<img src=x onerror=alert(1)>', 'rgb(136, 135, 128)'],
    ['提醒', '提醒到点了', 'rgb(136, 135, 128)'],
  ]);
  assert.deepEqual(
    await s.page.evaluate(() => [
      document.getElementById('remBdg').className,
      document.getElementById('remBdg').textContent,
      document.getElementById('remBdg').title,
      JSON.parse(localStorage.getItem('zqv_remind_seen')),
    ]),
    ['bdg', '5', '5 条到点提醒待处理', [1, 2, 3, 4, 5]],
  );

  await s.page.click('#remToast .rt');
  assert.deepEqual([(await s.page.$$('#remToast .rt')).length, await s.tab()], [2, 'remind']);
  await s.page.clock.runFor(12000);
  assert.equal((await s.page.$$('#remToast .rt')).length, 0);

  // the next tick: nothing new pops up; a failed read leaves the badge; signed out turns it to the dot
  await s.page.clock.runFor(120000 - 12000);
  await until(
    async () => (await cloudCalls(s)).filter((c) => c === 'remind').length === 2,
    'the second tick',
  );
  await sleep(50);
  assert.equal((await s.page.$$('#remToast .rt')).length, 0);
  assert.deepEqual(JSON.parse(await s.store('zqv_remind_seen')), [1, 2, 3, 4, 5, 1, 2, 3, 4, 5]);
  await s.page.evaluate(() => {
    window.reminders = [];
  });
  await s.page.clock.runFor(120000);
  await until(async () => (await s.page.$eval('#remBdg', (b) => b.title)) === '暂无到点提醒', 'no reminders');
  await s.page.evaluate(() => localStorage.removeItem('zqv_at'));
  await s.page.clock.runFor(120000);
  assert.deepEqual(await s.page.$eval('#remBdg', (b) => [b.className, b.textContent]), ['bdg ghost', '']);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('reminders: the seen list keeps its last 400 ids and only ids it can compare', async () => {
  const old = [...Array.from({ length: 450 }, (_, i) => i + 1000), { id: 1 }, 2 ** 60];
  const s = await shell({
    clock: true,
    storage: { zqv_at: 't', zqv_remind_seen: JSON.stringify(old) },
    plan: { boot: false },
    cloudJs: FAKE_CLOUD,
  });
  await s.page.evaluate(() => {
    window.reminders = [
      { id: 1400, remind_type: 1 },
      { id: 7, remind_type: 1 },
    ];
  });
  await s.page.clock.runFor(12400);
  await until(async () => (await s.page.$$('#remToast .rt')).length === 1, 'the one new card');
  const seen = JSON.parse(await s.store('zqv_remind_seen'));
  assert.deepEqual([seen.length, seen[0], seen.slice(-3)], [400, 1052, [1449, 1400, 7]]);
  await s.context.close();
});

test('real store and cloud client: the shell uploads each pending order exactly once', async () => {
  const cloud = env.cloud;
  cloud.reset();
  cloud.addUser({ id: 'u-shop', phone: '13800001111', password: 'pw' });
  cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: 'ZQV-700001', status: 'active' }]);
  const sess = cloud.session('u-shop');
  const storage = {
    zqv_at: sess.access_token,
    zqv_rt: sess.refresh_token,
    zqv_exp: String(Date.now() + 3000000),
    zqv_store: '6',
    zqv_dev: 'ZQV-700001',
  };
  const s = await env.open(null, { native: 'real', clock: true, storage });
  await s.page.clock.pauseAt(Date.now() + 1000);
  const req = {
    items: [{ id: 'g04', name: '冻干鸡肉粒 100g', price: 39.9, qty: 1, unit: '袋' }],
    pay_method: 'cash',
    paid: 50,
  };
  const sold = [
    (await s.native.host('checkout', { req })).client_no,
    (await s.native.host('checkout', { req })).client_no,
  ];
  await s.page.goto(new URL('index.html', env.appUrl).href);
  const batches = () =>
    cloud.requests().filter((r) => r.path === '/functions/v1/orders-batch' && r.method === 'POST');
  await until(
    async () => (await s.native.host('list_orders', { limit: 10, onlyPending: true })).length === 0,
    'the upload after the restore',
    15000,
  );
  assert.deepEqual(
    cloud
      .orders()
      .map((o) => o.client_order_no)
      .sort(),
    [...sold].sort(),
  );
  assert.equal(batches().length, 2);
  await s.native.waitFor('day_stat', { count: 3 }); // the figures after the upload; the timers start then
  await sleep(200);

  await s.page.clock.runFor(8000); // nothing left to send
  await s.native.waitFor('list_orders', { count: 2 });
  await sleep(300);
  assert.equal(batches().length, 2);

  const third = (await s.native.host('checkout', { req })).client_no;
  await s.page.clock.runFor(5 * 60000 - 8000);
  await until(() => cloud.orders().length === 3, "the timer's upload", 15000);
  assert.deepEqual([batches().length, cloud.orders()[2].client_order_no], [3, third]);
  await until(async () => (await s.page.$eval('#queueN', (e) => e.textContent)) === '0', 'the figures');
  assert.ok(
    !s.console.some((l) => l.text.includes(sess.access_token) || l.text.includes(sess.refresh_token)),
  );
  assert.deepEqual(s.errors, []);
  await s.context.close();
});
