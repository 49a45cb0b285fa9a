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

const goods = (id, name, o = {}) => ({
  id,
  name,
  barcode: null,
  price: 10,
  member_price: 8,
  cost: 0,
  stock: 10,
  unit: null,
  category: null,
  spec: null,
  image: null,
  status: 1,
  updated_at: null,
  ...o,
});
const member = (id, o = {}) => ({
  id,
  name: null,
  phone: null,
  balance: 0,
  points: 0,
  level: null,
  pets: null,
  updated_at: null,
  ...o,
});

const rows = (page) =>
  page
    .locator('#list tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));

async function openLookup(opts = {}) {
  const o = await env.open('lookup.html', opts);
  if (opts.native !== 'none') await o.native.waitFor('list_stock');
  await o.page.waitForSelector('#list > *');
  return o;
}

test('stock table: cells, fallbacks and the stock rule; markup stays text; banner and link', async () => {
  const { page, native } = await openLookup({
    replies: {
      list_stock: [
        goods('a', '<b>猫粮</b>', {
          barcode: '690123',
          category: '宠物食品',
          spec: '2kg',
          price: 168,
          member_price: 158,
          stock: 32,
          unit: '袋',
        }),
        goods('b', '牵引绳', { stock: 6 }),
        goods('c', '猫砂', { stock: 5 }),
        goods('d', '罐头', { stock: 0 }),
        goods('e', '冻干', { stock: -1.5 }),
      ],
    },
  });
  assert.deepEqual(
    native.calls().map((c) => [c.cmd, c.args]),
    [
      ['sync_state', {}],
      ['list_stock', { kw: '', lowOnly: false }],
    ],
  );
  assert.deepEqual(await rows(page), [
    ['<b>猫粮</b>2kg', '690123', '宠物食品', '¥168.00 / ¥158.00', '32', '袋'],
    ['牵引绳', '—', '—', '¥10.00 / ¥8.00', '6', '件'],
    ['猫砂', '—', '—', '¥10.00 / ¥8.00', '仅剩 5', '件'],
    ['罐头', '—', '—', '¥10.00 / ¥8.00', '缺货', '件'],
    ['冻干', '—', '—', '¥10.00 / ¥8.00', '缺货', '件'],
  ]);
  assert.equal(await page.locator('#list td b').count(), 5, 'the name markup made no element');
  assert.equal(await page.textContent('#cnt'), '5 个商品');
  assert.equal(await page.textContent('#bannerTx'), '这是本机缓存数据（尚未同步过） · 完整数据请以线上为准');
  assert.equal(await page.getAttribute('#bannerLink', 'href'), env.adminOrigin + '/admin');
  assert.equal(await page.getAttribute('#bannerLink', 'rel'), 'noopener noreferrer');
});

test('typing waits for a 180 ms pause, then loads once with the trimmed text', async () => {
  const { page, native } = await openLookup({ clock: true });
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.locator('#kw').pressSequentially(' 冻干 ');
  await page.clock.runFor(179);
  assert.equal(native.calls('list_stock').length, 1);
  await page.clock.runFor(1);
  await native.waitFor('list_stock', { count: 2 });
  await page.clock.runFor(1000);
  assert.deepEqual(
    native.calls('list_stock').map((c) => c.args),
    [
      { kw: '', lowOnly: false },
      { kw: '冻干', lowOnly: false },
    ],
  );
});

test('a search that asks for nothing new loads nothing, and the same answer repaints nothing', async () => {
  const { page, native } = await openLookup({ clock: true, replies: { list_stock: [goods('a', '猫粮')] } });
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.locator('#kw').pressSequentially('猫 ');
  await page.clock.runFor(200);
  await native.waitFor('list_stock', { count: 2 });
  await page.locator('#kw').press('Space'); // still "猫" once trimmed
  await page.locator('#kw').press('x');
  await page.locator('#kw').press('Backspace'); // taken back before the pause
  await page.clock.runFor(1000);
  assert.deepEqual(
    native.calls('list_stock').map((c) => c.args.kw),
    ['', '猫'],
  );

  const table = await page.$('#list table');
  await page.check('#low');
  await native.waitFor('list_stock', { count: 3 });
  await page.clock.runFor(100);
  assert.ok(await table.evaluate((t) => t.isConnected), 'the same answer keeps the table');
  native.reply('list_stock', [goods('a', '猫粮', { stock: 2 })]);
  await page.uncheck('#low');
  await page.waitForFunction(() => document.querySelector('#list td:nth-child(5)').textContent === '仅剩 2');
});

test('tabs: the shell hands a tab over without a reload; foreign origins and other values are ignored', async () => {
  const { page, native } = await openLookup();
  await page.evaluate(() => {
    window.__stay = 1;
  });
  await page.locator('#kw').fill('13800');
  await native.waitFor('list_stock', { count: 2 });
  await page.check('#low');
  await native.waitFor('list_stock', { count: 3 });

  await page.evaluate(() => window.__setTab('member'));
  const [m] = await native.waitFor('list_members');
  assert.deepEqual(m.args, { kw: '13800' });
  await page.waitForSelector('#list tbody tr');
  assert.equal(await page.getAttribute('#kw', 'placeholder'), '输入会员姓名 / 手机号 / 宠物名搜索');
  assert.equal(await page.inputValue('#kw'), '13800');
  assert.ok(await page.isHidden('#lowBox'));
  assert.equal(await page.textContent('.tab.on'), '会员查询');
  assert.equal(await page.textContent('#cnt'), '2 位会员 · 余额合计 ¥1780.00');

  await page.evaluate(() => window.postMessage({ __tab: 'stock' }, location.origin));
  await native.waitFor('list_stock', { count: 4 });
  assert.deepEqual(native.calls('list_stock')[3].args, { kw: '13800', lowOnly: true });
  assert.equal(await page.getAttribute('#kw', 'placeholder'), '输入商品名称 / 条码搜索');

  // A framed page of another origin posts a valid tab; own-origin junk and bad ids change nothing either.
  await page.evaluate(
    (src) =>
      new Promise((r) => {
        const f = document.createElement('iframe');
        f.src = src;
        f.onload = r;
        document.body.append(f);
      }),
    env.adminOrigin + '/admin',
  );
  await page.frame({ url: /\/admin/ }).evaluate(() => parent.postMessage({ __tab: 'member' }, '*'));
  await page.evaluate(() => {
    window.__setTab('settings');
    window.__setTab(undefined);
    window.postMessage({ __tab: 'orders' }, location.origin);
    window.postMessage('__tab', location.origin);
  });
  await page.waitForTimeout(300);
  assert.equal(native.calls('list_members').length, 1);
  assert.equal(native.calls('list_stock').length, 4);
  assert.equal(await page.textContent('.tab.on'), '库存查询');
  assert.equal(await page.evaluate(() => window.__stay), 1);
});

test('members: fallbacks, total of the listed balances, and markup as text', async () => {
  const { page, native } = await openLookup();
  native.reply('list_members', [
    member('m1', {
      name: '甲某',
      phone: '13800001111',
      balance: 500,
      points: 120.5,
      level: '黄金会员',
      pets: '旺财',
    }),
    member('m2', { name: '<script>x</script>', balance: 0.1 }),
    member('m3', { balance: 0.2, points: null }),
  ]);
  await page.click('.tab >> text=会员查询');
  await page.waitForSelector('#list tbody tr');
  assert.deepEqual(await rows(page), [
    ['甲某', '13800001111', '¥500.00', '120.5', '黄金会员', '旺财'],
    ['<script>x</script>', '—', '¥0.10', '0', '会员', '—'],
    ['未命名', '—', '¥0.20', '0', '会员', '—'],
  ]);
  assert.equal(await page.locator('#list script').count(), 0);
  assert.equal(await page.textContent('#cnt'), '3 位会员 · 余额合计 ¥500.30');
});

test('empty lists, a failing store, and the low-stock switch', async () => {
  const { page, native } = await openLookup();
  assert.equal(await page.textContent('#cnt'), '4 个商品');
  native.reply('list_stock', []);
  await page.check('#low');
  await native.waitFor('list_stock', { count: 2 });
  await page.waitForFunction(() => document.querySelector('#list').textContent.startsWith('没有匹配的商品'));
  assert.equal(await page.textContent('#list'), '没有匹配的商品换个关键词，或在设置里从云端同步商品');
  assert.deepEqual(native.calls('list_stock')[1].args, { kw: '', lowOnly: true });
  assert.match(await page.getAttribute('#lowBox', 'class'), /\bon\b/);

  native.reply('list_stock', { error: 'database is locked' });
  await page.uncheck('#low');
  await page.waitForFunction(() => document.querySelector('#list').textContent.startsWith('本地库未就绪'));
  assert.equal(await page.textContent('#list'), '本地库未就绪database is locked');
  assert.equal(await page.textContent('#cnt'), '0 个商品', 'the count keeps its last value');

  native.reply('list_members', []);
  await page.click('.tab >> text=会员查询');
  await page.waitForFunction(() => document.querySelector('#list').textContent.startsWith('没有匹配的会员'));
  assert.equal(await page.textContent('#list'), '没有匹配的会员支持按姓名、手机号、宠物名搜索');
});

test('an older answer never paints over a newer one', async () => {
  const { page, native } = await openLookup();
  const older = native.hold('list_stock');
  const newer = native.hold('list_stock');
  await page.locator('#kw').fill('猫');
  await native.waitFor('list_stock', { count: 2 });
  await page.locator('#kw').fill('猫砂');
  await native.waitFor('list_stock', { count: 3 });
  newer.resolve([goods('c', '猫砂')]);
  await page.waitForFunction(() => document.querySelector('#list').textContent.includes('猫砂'));
  older.resolve([goods('a', '猫粮'), goods('c', '猫砂')]);
  await page.waitForTimeout(300);
  assert.deepEqual(
    (await rows(page)).map((r) => r[0]),
    ['猫砂'],
  );
  assert.equal(await page.textContent('#cnt'), '1 个商品');
});

test('banner: last download time, grey and linkless while offline', async () => {
  const { page, context } = await openLookup({
    replies: {
      sync_state: {
        goods_count: 4,
        member_count: 2,
        demo_goods: 0,
        pending: 0,
        failed: 0,
        last_goods_at: null,
        last_members_at: '2026-12-15 09:30',
        device_no: 'ZQV-100001',
        store_name: '琉泽',
      },
    },
  });
  const online = '这是本机缓存数据，最后同步 2026-12-15 09:30 · 完整数据请以线上为准';
  await page.waitForFunction((t) => document.querySelector('#bannerTx').textContent === t, online);
  await context.setOffline(true);
  await page.waitForFunction(() => document.querySelector('#localBanner').classList.contains('off'));
  assert.equal(await page.textContent('#bannerTx'), '已断网 · 正在使用本机数据，恢复网络后会自动同步');
  assert.ok(await page.isHidden('#bannerLink'));
  await context.setOffline(false);
  await page.waitForFunction((t) => document.querySelector('#bannerTx').textContent === t, online);
  assert.ok(await page.isVisible('#bannerLink'));
});

test('outside the program the list says the store is not ready', async () => {
  const { page } = await openLookup({ native: 'none' });
  assert.equal(await page.textContent('#list'), '本地库未就绪no invoke bridge: 未连接桌面程序');
  assert.equal(await page.textContent('#bannerTx'), '这是本机缓存数据（尚未同步过） · 完整数据请以线上为准');
});

test('in the shell: the member rail tab opens the lookup page on members, and stock switches back in place', async () => {
  const { page, native } = await env.open('index.html');
  await page.click('.ni[data-tab="member"]');
  await native.waitFor('list_members');
  const frame = page.frame({ url: /lookup\.html/ });
  await frame.waitForFunction(() => document.querySelector('.tab.on').textContent === '会员查询');
  await frame.evaluate(() => {
    window.__stay = 1;
  });
  await page.click('.ni[data-tab="stock"]');
  await frame.waitForFunction(() => document.querySelector('.tab.on').textContent === '库存查询');
  assert.equal(await frame.evaluate(() => window.__stay), 1);
  assert.equal(native.calls('list_stock').length, 2);
});
