import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});
beforeEach(() => {
  env.cloud.seed('reminder', []);
  env.cloud.clearRequests();
});

const HOUR = 3600_000;
const ago = (ms) => new Date(Date.now() - ms).toISOString();
const reminder = (id, type, o = {}) => ({
  id,
  store_id: 6,
  tenant_id: 1,
  remind_type: type,
  title: '',
  content: '',
  target_name: '',
  remind_time: ago(2 * HOUR),
  status: 0,
  ...o,
});
// One of each kind the shop meets, oldest first, and one of another store that must not show.
const FIVE = [
  reminder(11, 1, { title: '小白 洗澡预约', content: '14:00 到店', remind_time: ago(50 * HOUR) }),
  reminder(12, 2, { title: '寄养到期', target_name: '旺财', remind_time: ago(30 * HOUR) }),
  reminder(13, 3, {
    title: '<b>疫苗</b>',
    content: '<img src=x onerror="window.__hit=1">',
    remind_time: ago(5 * HOUR),
  }),
  reminder(14, 5, { content: '冻干鸡肉粒 只剩 3 袋', remind_time: ago(2 * HOUR) }),
  reminder(15, 9, { remind_time: ago(30 * 60_000) }),
  reminder(16, 1, { store_id: 7, title: '别家的', remind_time: ago(HOUR) }),
];

let users = 0;
function signedIn() {
  const uid = 'remind-user-' + ++users;
  env.cloud.addUser({ id: uid, phone: '1390000' + String(users).padStart(4, '0'), password: 'pw' });
  const s = env.cloud.session(uid);
  return { zqv_at: s.access_token, zqv_rt: s.refresh_token, zqv_exp: Date.now() + 3_000_000, zqv_uid: uid };
}

async function until(fn, what) {
  for (let i = 0; i < 100; i++) {
    if (fn()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('waited for ' + what);
}
const readsOfReminders = () =>
  env.cloud.requests().filter((r) => r.method === 'GET' && r.path === '/rest/v1/reminder').length;
const bannerIs = (page, text) =>
  page.waitForFunction((t) => document.querySelector('#bannerTx').textContent === t, text);
const titles = (page) => page.locator('#list .row .tt b').allTextContents();

// The page posts to its parent; opened on its own it is its own parent, so it hears what the shell would.
async function openReminders(storage, o = {}) {
  const r = await env.open('reminders.html', { native: 'none', storage, ...o });
  await r.page.evaluate(() => {
    window.__sent = [];
    window.addEventListener('message', (e) => window.__sent.push({ data: e.data, origin: e.origin }));
  });
  return r;
}

test('types 1, 2, 3, 5 and 9: tiles, chips, rows, and a chip that filters', async () => {
  env.cloud.seed('reminder', FIVE);
  const { page, errors } = await openReminders(signedIn());
  await bannerIs(page, '本店有 5 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
  assert.match(await page.getAttribute('#banner', 'class'), /^banner$/);
  assert.ok(await page.isHidden('#bannerLink'));
  assert.deepEqual(await page.locator('.kcard .v').allTextContents(), ['5条', '2条', '1条', '1条']);
  assert.deepEqual(await page.locator('#chips .chip').allTextContents(), [
    '全部 5',
    '预约提醒 1',
    '寄养到期 1',
    '疫苗提醒 1',
    '库存预警 1',
    '提醒 1',
  ]);
  assert.equal(await page.textContent('#chips .chip.on'), '全部 5');
  const rows = await page.locator('#list .row').evaluateAll((rs) =>
    rs.map((r) => ({
      title: r.querySelector('.tt b').textContent,
      tag: r.querySelector('.tag')?.textContent ?? null,
      body: r.querySelector('.body').textContent,
      tip: r.querySelector('.body').title,
      late: r.querySelector('.late').textContent,
      dot: getComputedStyle(r.querySelector('.dot')).backgroundColor,
    })),
  );
  assert.deepEqual(rows, [
    {
      title: '小白 洗澡预约',
      tag: '预约提醒',
      body: '14:00 到店',
      tip: '14:00 到店',
      late: '逾期 2 天',
      dot: 'rgb(62, 154, 98)',
    },
    {
      title: '寄养到期',
      tag: null,
      body: '关联：旺财',
      tip: '关联：旺财',
      late: '逾期 1 天',
      dot: 'rgb(201, 134, 31)',
    },
    {
      title: '<b>疫苗</b>',
      tag: '疫苗提醒',
      body: '<img src=x onerror="window.__hit=1">',
      tip: '<img src=x onerror="window.__hit=1">',
      late: '逾期 5 小时',
      dot: 'rgb(55, 138, 221)',
    },
    {
      title: '库存预警',
      tag: null,
      body: '冻干鸡肉粒 只剩 3 袋',
      tip: '冻干鸡肉粒 只剩 3 袋',
      late: '逾期 2 小时',
      dot: 'rgb(220, 90, 90)',
    },
    { title: '提醒', tag: null, body: '—', tip: '—', late: '刚刚到期', dot: 'rgb(136, 135, 128)' },
  ]);
  assert.equal(await page.locator('#list img, #list .tt b b').count(), 0);
  assert.equal(await page.getAttribute('#list .row .time', 'title'), '应提醒时间');

  await page.click('#chips .chip >> text=寄养到期 1');
  assert.deepEqual(await titles(page), ['寄养到期']);
  assert.equal(await page.textContent('#chips .chip.on'), '寄养到期 1');
  await page.click('#chips .chip >> text=全部 5');
  assert.equal((await titles(page)).length, 5);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  assert.deepEqual(errors, []);
});

test('"忽略" hides a reminder on this machine, across reloads, keeping the last 300 ids', async () => {
  env.cloud.seed('reminder', FIVE);
  const old = Array.from({ length: 300 }, (_, i) => 'x' + i);
  const { page } = await openReminders({ ...signedIn(), zqv_remind_ignored: JSON.stringify(old) });
  await bannerIs(page, '本店有 5 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
  await page.click('#chips .chip >> text=库存预警 1');
  await page.click('#list .row >> text=忽略');
  assert.equal(await page.textContent('#toast'), '已在本机隐藏');
  assert.equal(await page.textContent('#list'), '这个分类下没有待处理提醒');
  assert.equal(await page.locator('#chips .chip.on').count(), 0);
  assert.deepEqual(await page.locator('.kcard .v').allTextContents(), ['4条', '2条', '1条', '0条']);
  const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('zqv_remind_ignored')));
  assert.equal(stored.length, 300);
  assert.deepEqual([stored[0], stored.at(-1)], ['x1', '14']);

  await page.reload();
  await bannerIs(page, '本店有 4 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
  assert.deepEqual(await titles(page), ['小白 洗澡预约', '寄养到期', '<b>疫苗</b>', '提醒']);
});

test('"去处理" opens the site page or the lookup tab of its type, posted to the own origin only', async () => {
  env.cloud.seed('reminder', FIVE);
  const { page } = await openReminders(signedIn());
  await bannerIs(page, '本店有 5 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
  const go = page.locator('#list .row >> text=去处理');
  for (let i = 0; i < 5; i++) await go.nth(i).click();
  await page.waitForFunction(() => window.__sent.length === 5);
  assert.deepEqual(
    await page.evaluate(() => window.__sent),
    [
      { __open: '/admin/boss/3' },
      { __open: '/admin/boss/5' },
      { __open: '/admin/boss/24' },
      { __nav: 'stock' },
      { __open: '/admin/boss/7' },
    ].map((data) => ({ data, origin: env.appOrigin })),
  );
  assert.equal(new URL(page.url()).pathname, '/reminders.html');
});

test('signed out: the banner says so and its link opens the sync tab', async () => {
  env.cloud.seed('reminder', FIVE);
  const { page } = await openReminders({});
  await bannerIs(page, '还没登录门店账号，登录后就能看到云端的提醒');
  assert.match(await page.getAttribute('#banner', 'class'), /\boff\b/);
  assert.equal(await page.textContent('#list'), '未登录点右上角提示里的「去同步中心登录」');
  await page.click('#bannerLink');
  await page.waitForFunction(() => window.__sent.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__sent[0]), {
    data: { __nav: 'sync' },
    origin: env.appOrigin,
  });
  await page.waitForTimeout(300);
  assert.equal(readsOfReminders(), 0);
});

test('a failed read says so and keeps the list; an answer overtaken by a newer load never paints', async () => {
  env.cloud.seed('reminder', FIVE.slice(0, 2));
  const { page } = await openReminders(signedIn());
  await bannerIs(page, '本店有 2 条到点未处理的提醒 · 数据来自云端，处理完自动消失');

  const stop = env.cloud.fail(
    { path: '/rest/v1/reminder' },
    { status: 500, body: { message: 'boom' }, statusText: 'Server Error' },
  );
  await page.click('#bRefresh');
  await page.waitForFunction(() => document.querySelector('#bannerTx').textContent.startsWith('读取失败：'));
  assert.equal(await page.textContent('#bannerTx'), '读取失败：500 Server Error（可稍后点刷新）');
  assert.match(await page.getAttribute('#banner', 'class'), /\boff\b/);
  assert.equal((await titles(page)).length, 2);
  stop();

  env.cloud.fail({ path: '/rest/v1/reminder' }, [
    { status: 500, statusText: 'Server Error', delay: 1500 },
    null,
  ]);
  await page.click('#bRefresh');
  await page.click('#bRefresh');
  await bannerIs(page, '本店有 2 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
  await page.waitForTimeout(2000);
  assert.equal(
    await page.textContent('#bannerTx'),
    '本店有 2 条到点未处理的提醒 · 数据来自云端，处理完自动消失',
  );

  env.cloud.seed('reminder', []);
  await page.click('#bRefresh');
  await bannerIs(page, '本店暂无到点提醒（网页后台新增的提醒会自动出现在这里）');
  assert.equal(
    await page.textContent('#list'),
    '没有待处理的提醒预约、寄养到期、疫苗、回访、库存、会员到期到点后会出现在这里',
  );
});

test('offline and back online; a reload every 120 s', async () => {
  env.cloud.seed('reminder', FIVE.slice(0, 1));
  // The clock stands still from before the page loads, so its 120 s start with the page.
  const { page, context } = await env.open(null, { native: 'none', storage: signedIn(), clock: true });
  await page.clock.pauseAt(Date.now() + 2000);
  await page.goto(env.appUrl + 'reminders.html');
  await bannerIs(page, '本店有 1 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
  assert.equal(readsOfReminders(), 1);
  await page.clock.runFor(119_000);
  await page.waitForTimeout(300);
  assert.equal(readsOfReminders(), 1);
  await page.clock.runFor(1_000);
  await until(() => readsOfReminders() === 2, 'the timed read');

  await context.setOffline(true);
  await bannerIs(page, '已断网 · 提醒需要联网读取');
  await page.click('#bRefresh');
  await bannerIs(page, '已断网 · 提醒需要联网读取，恢复网络后自动刷新');
  assert.equal((await titles(page)).length, 1, 'the list stays');
  await context.setOffline(false);
  await until(() => readsOfReminders() === 3, 'the read once back online');
  await bannerIs(page, '本店有 1 条到点未处理的提醒 · 数据来自云端，处理完自动消失');
});

test('due and overdue texts', async () => {
  const now = Date.now();
  const p = (n) => String(n).padStart(2, '0');
  const local = (ms) => {
    const d = new Date(ms);
    return `${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
  };
  const table = [
    [new Date(now - 30 * 60_000).toISOString(), local(now - 30 * 60_000), '刚刚到期'],
    [new Date(now - 59 * 60_000).toISOString(), local(now - 59 * 60_000), '刚刚到期'],
    [new Date(now - 5 * HOUR - 60_000).toISOString(), local(now - 5 * HOUR - 60_000), '逾期 5 小时'],
    [
      new Date(now - 23 * HOUR - 59 * 60_000).toISOString(),
      local(now - 23 * HOUR - 59 * 60_000),
      '逾期 23 小时',
    ],
    [new Date(now - 50 * HOUR).toISOString(), local(now - 50 * HOUR), '逾期 2 天'],
    ['2026-00-99T25:61:00', '2026-00-99 25:61', ''],
    [null, '—', ''],
  ];
  const rows = table.map(([t], i) => reminder(100 + i, 7, { title: 'r' + i, remind_time: t }));
  const { page } = await openReminders(signedIn());
  // The store would not return rows without a time; the page is fed them directly.
  await page.route(/\/rest\/v1\/reminder\?/, (route) =>
    route.fulfill({
      status: 200,
      contentType: 'application/json',
      headers: { 'access-control-allow-origin': '*' },
      body: JSON.stringify(rows),
    }),
  );
  await page.click('#bRefresh');
  await page.waitForFunction(() => document.querySelectorAll('#list .row').length === 7);
  const got = await page
    .locator('#list .row .time')
    .evaluateAll((ts) => ts.map((t) => [t.firstChild.textContent, t.querySelector('.late').textContent]));
  assert.deepEqual(
    got,
    table.map(([, due, late]) => [due, late]),
  );
});

test('in the shell: "去处理" switches to the stock lookup in place, or loads the site page', async () => {
  env.cloud.seed('reminder', FIVE);
  const { page, native } = await env.open('index.html', { storage: signedIn() });
  await page.click('.ni[data-tab="remind"]');
  const frame = () => page.frame({ url: /reminders\.html/ });
  await page.waitForFunction(() => {
    const f = document.getElementById('view').contentDocument;
    return f && f.querySelectorAll('#list .row').length === 5;
  });
  await frame().click('#list .row:has-text("库存预警") >> text=去处理');
  await native.waitFor('list_stock');
  await page.waitForFunction(() => /lookup\.html/.test(document.getElementById('view').src));
  assert.equal(await page.getAttribute('.ni.on', 'data-tab'), 'stock');

  await page.click('.ni[data-tab="remind"]');
  await page.waitForFunction(() => {
    const f = document.getElementById('view').contentDocument;
    return f && /reminders/.test(f.URL) && f.querySelectorAll('#list .row').length === 5;
  });
  await frame().click('#list .row:has-text("小白") >> text=去处理');
  await page.waitForFunction(
    (o) => document.getElementById('view').src.startsWith(o + '/admin/boss/3'),
    env.adminOrigin,
  );
});
