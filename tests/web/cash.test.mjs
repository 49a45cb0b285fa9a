import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { startEnv } from './lib/harness.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});

const FREEZE_DRIED = { id: 'g04', name: '冻干鸡肉粒 100g', price: 39.9, qty: 2, unit: '袋' };
const GROOMING = { id: 's01', name: '小型犬洗护', price: 80, qty: 1, unit: '次' };

async function openCash(opts = {}) {
  const o = await env.open('cash.html', opts);
  if (opts.native !== 'none') await o.native.waitFor('search_goods');
  await o.page.waitForSelector('.gcard');
  return o;
}

async function scan(page, code) {
  await page.locator('#kw').pressSequentially(code);
  await page.locator('#kw').press('Enter');
}

const card = (page, name) => page.locator('.gcard', { hasText: name });
const toast = (page) => page.locator('#toast');
const lines = (page) => page.locator('#cart .line');

async function pickMember(page, kw) {
  await page.fill('#mKw', kw);
  await page.press('#mKw', 'Enter');
  await page.locator('#memberBox').waitFor({ state: 'visible' });
}

// Lets the page finish what a reply set going, so an absent call is really absent.
const settle = (page) => page.waitForTimeout(250);

test('a sale: exact request, then the printer, drawer and receipt calls as the pay method and printing say', async (t) => {
  const cases = [
    {
      name: 'cash, printing on',
      pay: 'cash',
      printer: {},
      after: ['get_printer', 'open_drawer', 'print_receipt'],
    },
    {
      name: 'cash, printing off',
      pay: 'cash',
      printer: { auto_print: false },
      after: ['get_printer', 'open_drawer'],
    },
    {
      name: 'cash, printer unreadable',
      pay: 'cash',
      printer: { error: 'database is locked' },
      after: ['get_printer', 'open_drawer', 'print_receipt'],
    },
    { name: 'balance, printing on', pay: 'balance', printer: {}, after: ['get_printer', 'print_receipt'] },
    { name: 'balance, printing off', pay: 'balance', printer: { auto_print: false }, after: ['get_printer'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, native } = await openCash({ storage: { zqv_store: '12' } });
      native.reply(
        'get_printer',
        c.printer.error
          ? c.printer
          : {
              kind: 'port',
              target: '',
              width: 32,
              store_name: '琉泽',
              store_phone: '',
              footer: '',
              copies: 1,
              auto_print: c.printer.auto_print ?? true,
            },
      );
      const balanceAfter = 412.5; // not 500 − 159.8: the card must show the store's figure
      native.reply('checkout', (a) => ({
        id: 7,
        client_no: 'ZQV-100001-000007-20261215',
        items_json: JSON.stringify(a.req.items),
        item_count: 2,
        total: 159.8,
        discount: 0,
        payable: 159.8,
        paid: a.req.paid,
        pay_method: a.req.pay_method,
        member_id: a.req.member_id,
        member_name: a.req.member_name,
        balance_after: a.req.pay_method === 'balance' ? balanceAfter : null,
        created_at: '2026-12-15 10:00:00',
        synced: 0,
        sync_error: null,
      }));
      if (c.pay === 'balance') await pickMember(page, '1111');
      await scan(page, '6900000000042');
      await scan(page, '6900000000042');
      await card(page, '小型犬洗护').click();
      assert.equal(await page.textContent('#cnt'), '2 项 / 3 件');
      if (c.pay === 'balance') await page.click('.pay[data-v="balance"]');
      assert.equal(await page.textContent('#btnPay'), c.pay === 'cash' ? '现金收款' : '会员余额扣款');
      await page.click('#btnPay');
      await native.waitFor(c.after.at(-1));
      await settle(page);

      const calls = native.calls();
      const sale = calls.findIndex((x) => x.cmd === 'checkout');
      assert.deepEqual(
        calls.slice(sale).map((x) => x.cmd),
        ['checkout', ...c.after],
      );
      const member = c.pay === 'balance';
      assert.deepEqual(calls[sale].args, {
        req: {
          items: [FREEZE_DRIED, GROOMING],
          pay_method: c.pay,
          member_id: member ? 'm01' : null,
          member_name: member ? '甲某' : null,
          discount: 0,
          paid: 39.9 * 2 + 80,
          store_id: 12,
        },
      });
      if (c.after.includes('print_receipt'))
        assert.deepEqual(native.calls('print_receipt')[0].args, { clientNo: 'ZQV-100001-000007-20261215' });
      assert.equal(await toast(page).textContent(), '收款成功 ¥159.80 · ZQV-100001-000007-20261215');
      assert.equal(await lines(page).count(), 0);
      assert.ok(await page.isDisabled('#btnPay'));
      if (member) assert.equal(await page.textContent('#mLine'), '余额 ¥412.50 · 黄金会员');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'kw');
    });
  }
});

test("a refused sale keeps the cart and shows the store's reason; a failed receipt only reaches the console", async () => {
  const { page, native, console: lines_ } = await openCash();
  native.reply('checkout', { error: '会员余额不足，当前 ¥80.00' });
  await scan(page, '6900000000110');
  await page.click('#btnPay');
  await native.waitFor('checkout');
  await page.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('收款失败'));
  assert.equal(await toast(page).textContent(), '收款失败：会员余额不足，当前 ¥80.00');
  assert.equal(await lines(page).count(), 1);
  assert.ok(await page.isEnabled('#btnPay'));
  await settle(page);
  assert.equal(native.calls('get_printer').length, 0);

  native.reply('checkout', (a) => ({
    id: 1,
    client_no: 'ZQV-100001-000001-20261215',
    paid: a.req.paid,
    balance_after: null,
  }));
  native.reply('print_receipt', { error: '连接打印机 \\\\.\\USB001 失败：No such file' });
  await page.click('#btnPay');
  await native.waitFor('print_receipt');
  await settle(page);
  assert.ok(lines_.some((l) => l.text.startsWith('打印失败')));
  assert.equal(await toast(page).textContent(), '收款成功 ¥88.00 · ZQV-100001-000001-20261215');
});

test('while a sale is in flight nothing edits the cart and nothing is sent twice', async () => {
  const { page, native } = await openCash();
  await pickMember(page, '1111');
  await scan(page, '6900000000042');
  const held = native.hold('checkout');
  await page.dblclick('#btnPay');
  await native.waitFor('checkout');
  await page.waitForFunction(() => document.querySelector('#btnPay').disabled); // shown once the store is slow

  await scan(page, '6900000000110');
  assert.equal(await page.inputValue('#kw'), '6900000000110', 'the refused scan stays in the box');
  await card(page, '体内驱虫').click();
  await page.click('#btnPay', { force: true });
  await page.evaluate(() => document.querySelector('#btnPay').click());
  for (const sel of ['.qty button >> nth=0', '.qty button >> nth=1', '.line .del', '#clr', '#mCancel'])
    assert.ok(await page.isDisabled(sel), sel);
  await page.click('.pay[data-v="balance"]');
  assert.equal(await lines(page).count(), 1);
  assert.equal(await page.inputValue('.qty input'), '1');
  assert.equal(await toast(page).textContent(), '正在收款，请稍候');

  held.resolve({
    id: 1,
    client_no: 'ZQV-100001-000001-20261215',
    paid: 39.9,
    pay_method: 'cash',
    balance_after: null,
  });
  await native.waitFor('print_receipt');
  assert.equal(await lines(page).count(), 0);
  assert.equal(native.calls('checkout').length, 1);
  assert.deepEqual(native.calls('checkout')[0].args.req.items, [{ ...FREEZE_DRIED, qty: 1 }]);
  assert.equal(native.calls('open_drawer').length, 1, 'the pay mode stayed cash');

  await page.locator('#kw').press('Enter');
  assert.equal(
    await page
      .locator('#cart .line b')
      .allTextContents()
      .then((t) => t.join()),
    '体内驱虫（拜宠清）',
  );
});

test('quantities: typed fractions kept, anything not a finite positive number refused with the cart unchanged', async () => {
  const { page, native } = await openCash();
  await scan(page, '6900000000042');
  const qty = page.locator('.qty input');
  await qty.fill('1.5');
  await qty.press('Enter');
  assert.equal(await page.textContent('#cnt'), '1 项 / 1.5 件');
  assert.equal(await page.textContent('.line .amt'), '¥59.85');
  for (const typed of ['0', '-2', 'abc', '', 'Infinity', '1e999', '0x10', '2,5']) {
    await qty.fill(typed);
    await qty.press('Enter');
    assert.equal(await qty.inputValue(), '1.5', typed);
    assert.equal(await page.textContent('#cnt'), '1 项 / 1.5 件', typed);
    assert.equal(await toast(page).textContent(), '数量需为大于 0 的数字');
  }
  await page.click('.qty button >> nth=1');
  assert.equal(await qty.inputValue(), '2.5');
  for (let i = 0; i < 3; i++) await page.click('.qty button >> nth=0');
  assert.equal(await lines(page).count(), 0, '− down to zero removes the line');

  // What the field and the count show is what is sold, however small.
  await scan(page, '6900000000042');
  await qty.fill('0.0001');
  await qty.press('Enter');
  assert.equal(await qty.inputValue(), '0.0001');
  assert.equal(await page.textContent('#cnt'), '1 项 / 0.0001 件');
  await page.click('#btnPay');
  assert.equal((await native.waitFor('checkout'))[0].args.req.items[0].qty, 0.0001);
});

test('the grid keeps its cards while the list stays the same; a burst of keys paints once, with the last text', async () => {
  const { page } = await openCash();
  const frames = (n) =>
    page.evaluate(
      (k) =>
        new Promise((r) => {
          const next = (i) => (i ? requestAnimationFrame(() => next(i - 1)) : r());
          next(k);
        }),
      n,
    );
  await page.evaluate(() => {
    window.__records = 0;
    new MutationObserver((rs) => {
      window.__records += rs.length;
    }).observe(document.getElementById('ggrid'), {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
  });
  await page.locator('#kw').press('6');
  await page.waitForFunction(() => document.querySelectorAll('.gcard').length === 3);
  await page.evaluate(() => {
    window.__kept = [...document.querySelectorAll('.gcard')];
    window.__records = 0;
  });
  for (const key of ['9', '0', '0']) {
    // every code starts alike: the same three goods
    await page.locator('#kw').press(key);
    await page.waitForTimeout(60);
    await frames(2);
  }
  assert.equal(await page.inputValue('#kw'), '6900');
  assert.deepEqual(
    await page.evaluate(() => [
      window.__records,
      window.__kept.every((c, i) => c === document.querySelectorAll('.gcard')[i]),
    ]),
    [0, true],
  );

  // A scanner's keys, each of which alone would show another list.
  await page.evaluate(() => {
    const kw = document.getElementById('kw');
    for (const v of ['69000000000', '690000000001', '6900000000011']) {
      kw.value = v;
      kw.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await page.waitForTimeout(100);
  await frames(2);
  assert.equal(await page.evaluate(() => window.__records), 1);
  assert.deepEqual(await page.locator('.gcard .nm').allTextContents(), ['皇家幼犬粮 2kg']);
});

test('presses anywhere but on a text field leave the focus in the search box for the scanner', async () => {
  const { page } = await openCash();
  const focused = () => page.evaluate(() => document.activeElement.id);
  // By point: a disabled control lets the press through to its container.
  const press = async (sel) => {
    const b = await page.locator(sel).boundingBox();
    await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
  };
  await press('#btnPay'); // disabled: the cart is empty
  assert.equal(await focused(), 'kw', 'the disabled pay button');
  await scan(page, '6900000000042');
  for (const sel of [
    '.chip >> text=宠物食品',
    '.gcard >> nth=0',
    '.qty button >> nth=1',
    '.pay[data-v="cash"]',
    '#clr',
    '#cnt',
    '.tot',
  ]) {
    await press(sel);
    assert.equal(await focused(), 'kw', sel);
  }
  await press('#mKw');
  assert.equal(await focused(), 'mKw', 'a text field takes the focus');
  await press('#cnt');
  assert.equal(await focused(), 'kw', 'and a press elsewhere brings it back');
});

test('a pay press that overtakes the rest of a scan waits for it', async (t) => {
  // WebKit can hand a press to the page before the keys it still holds: the digits so far, the
  // press, then the rest of the code and its Enter, or no Enter at all.
  const cases = [
    {
      name: 'the scan ends with Enter',
      enter: true,
      ids: ['g04', 'g01'],
      box: '',
    },
    {
      name: 'the keys stop without Enter',
      enter: false,
      ids: ['g04'],
      box: '690000000001',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { page, native } = await openCash();
      await scan(page, '6900000000042');
      await page.evaluate((enter) => {
        const kw = document.getElementById('kw');
        const type = (v) => {
          kw.value = v;
          kw.dispatchEvent(new Event('input', { bubbles: true }));
        };
        type('69000');
        document.getElementById('btnPay').click();
        type('690000000001');
        if (!enter) return;
        return new Promise((r) =>
          setTimeout(() => {
            type('6900000000011');
            kw.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
            r();
          }, 10),
        );
      }, c.enter);
      const [call] = await native.waitFor('checkout');
      assert.deepEqual(
        call.args.req.items.map((i) => i.id),
        c.ids,
      );
      await page.waitForFunction(() => !document.querySelector('#cart .line'));
      assert.equal(await page.inputValue('#kw'), c.box);
      await settle(page);
      assert.equal(native.calls('checkout').length, 1);
    });
  }
});

test('the store id is the stored integer, else 6', async () => {
  const { page, native } = await openCash();
  const table = [
    ['12', 12],
    [' 7 ', 7],
    [null, 6],
    ['6.5', 6],
    ['abc', 6],
    ['', 6],
    ['1e3', 6],
    ['99999999999999999999', 6],
  ];
  for (const [stored, sent] of table) {
    await page.evaluate(
      (v) => (v === null ? localStorage.removeItem('zqv_store') : localStorage.setItem('zqv_store', v)),
      stored,
    );
    await scan(page, '6900000000042');
    const n = native.calls('checkout').length;
    await page.click('#btnPay');
    const calls = await native.waitFor('checkout', { count: n + 1 });
    assert.equal(calls.at(-1).args.req.store_id, sent, String(stored));
    await page.waitForFunction(() => !document.querySelector('#cart .line'));
  }
});

test('member pick: empty field, none found, failure, balance tile rules, and only the latest answer counts', async () => {
  const { page, native } = await openCash();
  assert.ok(await page.isHidden('#memberBox'));
  await page.click('#mFind');
  assert.equal(await toast(page).textContent(), '请输入会员手机号或姓名');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'mKw');
  await page.click('.pay[data-v="balance"]');
  assert.equal(await toast(page).textContent(), '请先选择会员，再使用余额支付');
  assert.equal(await page.getAttribute('.pay.on', 'data-v'), 'cash');

  native.reply('find_member', null);
  await page.fill('#mKw', '9999');
  await page.press('#mKw', 'Enter');
  await page.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('没找到'));
  native.reply('find_member', { error: 'database is locked' });
  await page.click('#mFind');
  await page.waitForFunction(
    () => document.querySelector('#toast').textContent === '查询失败：database is locked',
  );
  assert.equal(await page.textContent('#mFind'), '选会员');
  assert.ok(await page.isEnabled('#mFind'));

  const first = native.hold('find_member');
  const second = native.hold('find_member');
  await page.fill('#mKw', '1111');
  await page.press('#mKw', 'Enter');
  await page.fill('#mKw', '2222');
  await page.press('#mKw', 'Enter');
  await native.waitFor('find_member', { count: 4 });
  second.resolve({
    id: 'm02',
    name: '乙某',
    phone: '13800002222',
    balance: 1280,
    points: 0,
    level: null,
    pets: null,
    updated_at: null,
  });
  await page.locator('#memberBox').waitFor({ state: 'visible' });
  first.resolve({
    id: 'm01',
    name: '甲某',
    phone: '13800001111',
    balance: 500,
    points: 0,
    level: '黄金会员',
    pets: null,
    updated_at: null,
  });
  await settle(page);
  assert.equal(await page.textContent('#mName'), '乙某');
  assert.equal(await page.textContent('#mLine'), '余额 ¥1280.00 · 会员');
  assert.equal(await page.textContent('#mAv'), '乙');
  assert.ok(await page.isHidden('#mpick'));

  await page.click('.pay[data-v="balance"]');
  await scan(page, '6900000000042');
  await page.click('#mCancel');
  assert.equal(await page.getAttribute('.pay.on', 'data-v'), 'balance');
  assert.ok(await page.isDisabled('#btnPay'));
});

test('scanner and search: exact barcode adds across chips, twice makes quantity 2, other text filters', async () => {
  const { page, native } = await openCash();
  assert.deepEqual(
    native.calls().map((c) => c.cmd),
    ['day_stat', 'search_goods'],
  );
  assert.deepEqual(native.calls('search_goods')[0].args, { kw: '', limit: 500 });
  assert.deepEqual(await page.locator('.chip').allTextContents(), [
    '全部',
    '宠物食品',
    '医疗保健',
    '洗护美容',
  ]);
  await page.click('.chip >> text=洗护美容');
  await scan(page, '6900000000042');
  await scan(page, '6900000000042');
  assert.equal(await page.inputValue('#kw'), '');
  assert.equal(await page.textContent('#cnt'), '1 项 / 2 件');
  assert.equal(await toast(page).textContent(), '已加入：冻干鸡肉粒 100g');
  await scan(page, '690000000004');
  assert.equal(await page.inputValue('#kw'), '690000000004');
  assert.equal(
    await page.textContent('#ggrid'),
    '没有匹配的商品',
    'a partial code under another chip filters',
  );
  await page.click('.chip >> text=全部');
  assert.deepEqual(await page.locator('.gcard .nm').allTextContents(), ['冻干鸡肉粒 100g']);
  assert.deepEqual(await page.locator('.gcard .st').allTextContents(), ['仅剩 3']);
  await page.fill('#kw', '');
  await page.waitForFunction(() => document.querySelectorAll('.gcard').length === 4); // painted in a frame
  assert.deepEqual(await page.locator('.gcard .st').allTextContents(), [
    '库存 32',
    '仅剩 3',
    '库存 15',
    '库存 999',
  ]);
  assert.equal(native.calls('search_goods').length, 1, 'the scanner never asks the store');
});

test('preview without the shell: demonstration goods, and neither member pick nor paying calls anything', async () => {
  const { page, errors } = await openCash({ native: 'none' });
  assert.equal(await page.locator('.gcard').count(), 10);
  await card(page, '猫咪基础洗澡').click();
  await page.click('#btnPay');
  assert.equal(await toast(page).textContent(), '浏览器预览模式：未连接本地库');
  assert.equal(await lines(page).count(), 1);
  assert.ok(await page.isEnabled('#btnPay'));
  await page.fill('#mKw', '138');
  await page.press('#mKw', 'Enter');
  await page.waitForFunction(() => document.querySelector('#mFind').textContent === '选会员');
  assert.equal(await toast(page).textContent(), '浏览器预览模式：未连接本地库');
  assert.deepEqual(errors, []);
});

test('markup in goods, category, unit and member texts shows as text', async () => {
  const evil = '<img src=x onerror="window.__hit=1">';
  const { page } = await openCash({
    replies: {
      search_goods: [
        {
          id: '<b>1</b>',
          name: evil,
          barcode: '1',
          price: 1,
          member_price: 1,
          cost: 0,
          stock: 9,
          unit: '<i>u</i>',
          category: '<script>window.__hit=2</script>',
          spec: null,
          image: null,
          status: 1,
          updated_at: null,
        },
      ],
      find_member: {
        id: 'm9',
        name: '<u>m</u>',
        phone: '1',
        balance: 5,
        points: 0,
        level: '<s>l</s>',
        pets: null,
        updated_at: null,
      },
    },
  });
  await scan(page, '1');
  await pickMember(page, '1');
  assert.equal(await page.textContent('.gcard .nm'), evil);
  assert.equal(await page.textContent('.chip >> nth=1'), '<script>window.__hit=2</script>');
  assert.equal(await page.textContent('#cart .line b'), evil);
  assert.equal(await page.textContent('#cart .line span'), '¥1.00 / <i>u</i>');
  assert.equal(await page.textContent('#mName'), '<u>m</u>');
  assert.equal(await page.textContent('#mLine'), '余额 ¥5.00 · <s>l</s>');
  assert.equal(await page.locator('img, u, s, #chips script, #ggrid b, #cart i').count(), 0);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
});

// The real store behind the page, with a FIFO standing for the receipt printer.
function fifoPrinter(dir) {
  const fifo = path.join(dir, 'printer.fifo');
  const out = path.join(dir, 'printer.out');
  execFileSync('mkfifo', [fifo]);
  // Held open read-write, so each job finds a reader and no job ends the capture.
  const reader = spawn('sh', ['-c', 'exec 3<>"$1"; exec cat <&3 >"$2"', 'sh', fifo, out], {
    stdio: 'ignore',
  });
  return { fifo, bytes: () => readFileSync(out), stop: () => reader.kill() };
}

test('real store: scan, sell by cash and by balance; stock, balance, its log, the orders screen and the figures follow', async () => {
  const { page, native, context } = await openCash({ native: 'real' });
  const printer = fifoPrinter(native.dataDir);
  try {
    const cfg = await native.host('get_printer');
    await native.host('set_printer', { cfg: { ...cfg, target: printer.fifo } });
    const before = await native.host('day_stat');

    await scan(page, '6900000000042');
    await scan(page, '6900000000042');
    await page.click('#btnPay');
    await native.waitFor('print_receipt');
    await page.waitForFunction(() => document.querySelector('#toast').textContent.startsWith('收款成功'));
    const cashNo = /· (\S+)$/.exec(await toast(page).textContent())[1];

    await pickMember(page, '13800003333');
    await scan(page, '6900000000097');
    await page.click('.pay[data-v="balance"]');
    await page.click('#btnPay');
    await native.waitFor('print_receipt', { count: 2 });
    await page.waitForFunction(() => document.querySelector('#mLine').textContent.startsWith('余额 ¥60.00'));

    const stock = await native.host('list_stock', { kw: '冻干鸡肉粒', lowOnly: false });
    assert.equal(stock[0].stock, 1);
    assert.equal((await native.host('find_member', { kw: '13800003333' })).balance, 60);
    const log = execFileSync('sqlite3', [
      path.join(native.dataDir, 'data/guest.db'),
      'SELECT member_id, delta, before_bal, after_bal FROM balance_logs',
    ])
      .toString()
      .trim();
    assert.equal(log, 'm03|-20.0|80.0|60.0');
    const now = await native.host('day_stat');
    assert.equal(now.order_count, before.order_count + 2);
    assert.equal(Math.round((now.total - before.total) * 100), 9980);

    // The drawer pulse reaches the printer before the receipt of the cash sale.
    await new Promise((r) => setTimeout(r, 300));
    const bytes = printer.bytes();
    assert.deepEqual([...bytes.subarray(0, 5)], [0x1b, 0x70, 0x00, 0x19, 0xfa]);
    assert.deepEqual([...bytes.subarray(5, 7)], [0x1b, 0x40]);
    const text = new TextDecoder('gbk').decode(bytes);
    assert.ok(text.includes('冻干鸡肉粒') && text.includes(cashNo));
    assert.equal(text.split('\x1bp').length, 2, 'one drawer pulse: the balance sale opens no drawer');

    const orders = await context.newPage();
    await orders.goto(env.appUrl + 'orders.html');
    await orders.waitForFunction(() => document.querySelectorAll('#rows tr td.no').length === 2);
    assert.deepEqual(
      await orders
        .locator('#rows tr >> nth=1')
        .locator('td')
        .allTextContents()
        .then((c) => [c[1], c[3], c[4], c[5]]),
      [cashNo, '冻干鸡肉粒 100g', '¥79.80', '现金'],
    );
    assert.equal(await orders.textContent('#fCount'), String(now.order_count));
    assert.equal(await orders.textContent('#fTotal'), '¥' + now.total.toFixed(2));
  } finally {
    printer.stop();
  }
});
