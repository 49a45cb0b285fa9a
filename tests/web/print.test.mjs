// The printer page: the form from the stored configuration, what a save writes, the tests that save
// first, a failed read that must never be overwritten by defaults, and a test page on a FIFO printer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, openSync, readSync, closeSync, rmSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startEnv } from './lib/harness.mjs';
import { textOf } from './lib/page-helpers.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});

const STORED = {
  kind: 'network',
  target: '192.168.1.50:9100',
  width: 48,
  store_name: '<b>汀芜</b>二店',
  store_phone: '0571-1234',
  footer: '欢迎再来',
  copies: 2,
  auto_print: false,
};

const after1 = (calls, cmd) =>
  calls.slice(calls.findIndex((c) => c.cmd === 'app_info') + 1).filter((c) => c.cmd === cmd || !cmd);

test('a version that app_info leaves out shows as v2.0.0 on the printer and settings pages', async () => {
  for (const [file, sel] of [
    ['print.html', '#ver'],
    ['settings.html', '#aVer'],
  ]) {
    const { page } = await env.open(file, {
      replies: { app_info: { device_no: 'ZQV-100001', db_path: '' } },
    });
    await textOf(page, sel, 'v2.0.0');
  }
});

test('the form shows the stored configuration as text, and any edit marks it unsaved', async () => {
  const { page, native } = await env.open('print.html', { replies: { get_printer: STORED } });
  await native.waitFor('app_info', { timeout: 20000 });
  await textOf(page, '#dbFile', 'guest.db');
  assert.equal(await page.inputValue('#target'), '192.168.1.50:9100');
  assert.equal(await page.inputValue('#storeName'), '<b>汀芜</b>二店');
  assert.equal(await page.inputValue('#storePhone'), '0571-1234');
  assert.equal(await page.inputValue('#footer'), '欢迎再来');
  assert.equal(await page.inputValue('#copies'), '2');
  assert.equal(await page.getAttribute('#autoPrint', 'aria-checked'), 'false');
  assert.deepEqual(await page.locator('.seg button.on').allTextContents(), ['网口', '80mm']);
  assert.equal(await page.getAttribute('#target', 'placeholder'), '192.168.1.100:9100');
  assert.equal(await page.textContent('#devNo'), 'ZQV-100001');
  assert.equal(await page.textContent('#ver'), 'v2.0.15');
  assert.equal(await page.textContent('#saveState'), '改动后记得保存');

  await page.click('#segKind button[data-v="port"]');
  assert.equal(await page.getAttribute('#target', 'placeholder'), '\\\\.\\USB001');
  assert.equal(await page.inputValue('#target'), '192.168.1.50:9100');
  assert.equal(await page.textContent('#saveState'), '有改动未保存');
  assert.deepEqual(native.calls('set_printer'), []);
});

test('a save writes exactly the form, then the store name', async () => {
  const cases = [
    {
      what: 'edited form: trimmed fields, an empty name as 琉泽, an empty footer kept empty',
      stored: STORED,
      edit: async (page) => {
        await page.click('#segKind button[data-v="port"]');
        await page.fill('#target', '  /dev/usb/lp0 ');
        await page.click('#segWidth button[data-v="32"]');
        await page.fill('#storeName', '   ');
        await page.fill('#storePhone', ' 138 ');
        await page.fill('#footer', '');
        await page.selectOption('#copies', '3');
        await page.click('#autoPrint');
      },
      cfg: {
        kind: 'port',
        target: '/dev/usb/lp0',
        width: 32,
        store_name: '琉泽',
        store_phone: '138',
        footer: '',
        copies: 3,
        auto_print: true,
      },
    },
    {
      what: 'values the form does not offer: width 40 kept, copies 5 written as 1, kind kept as stored',
      stored: { ...STORED, kind: 'Network', width: 40, copies: 5, auto_print: true },
      edit: async () => {},
      cfg: { ...STORED, kind: 'Network', width: 40, copies: 1, auto_print: true },
    },
  ];
  for (const c of cases) {
    const { page, native } = await env.open('print.html', { replies: { get_printer: c.stored } });
    await native.waitFor('app_info', { timeout: 20000 });
    await c.edit(page);
    await page.click('#bSave');
    await textOf(page, '#toast', '配置已保存');
    assert.deepEqual(
      after1(native.calls()),
      [
        { cmd: 'set_printer', args: { cfg: c.cfg } },
        { cmd: 'set_store', args: { name: c.cfg.store_name } },
      ],
      c.what,
    );
    assert.equal(await page.textContent('#saveState'), '已保存', c.what);
  }
});

test('the test buttons save quietly first, run once per click, and name their failure', async () => {
  const cases = [
    { btn: '#bTest', cmd: 'print_test', ok: '测试页已发送，请看打印机', fail: '打印失败：' },
    { btn: '#bDrawer', cmd: 'open_drawer', ok: '开箱指令已发送', fail: '开钱箱失败：' },
  ];
  for (const c of cases) {
    const { page, native } = await env.open('print.html');
    await native.waitFor('app_info', { timeout: 20000 });
    await page.fill('#footer', '下次见');
    const held = native.hold(c.cmd);
    await page.click(c.btn);
    await native.waitFor(c.cmd);
    // a second click while the first runs does nothing
    await page.$eval(c.btn, (b) => b.click());
    assert.equal(await page.isDisabled('#bSave'), true);
    held.resolve(null);
    await textOf(page, '#toast', c.ok);
    assert.deepEqual(
      after1(native.calls()).map((x) => x.cmd),
      ['set_printer', 'set_store', c.cmd],
      c.cmd,
    );
    assert.equal(native.calls('set_printer')[0].args.cfg.footer, '下次见');
    assert.equal(await page.textContent('#saveState'), '已保存');

    native.reply(c.cmd, { error: '尚未配置打印机端口' });
    await page.click(c.btn);
    await textOf(page, '#toast', c.fail + '尚未配置打印机端口');

    native.reply('set_printer', { error: 'database is locked' });
    await page.click(c.btn);
    await textOf(page, '#toast', c.fail + 'database is locked');
    assert.equal(native.calls(c.cmd).length, 2, 'no test after a failed save');
  }
});

test('a configuration that could not be read is never overwritten', async () => {
  const { page, native } = await env.open('print.html', {
    replies: { get_printer: { error: 'database is locked' } },
  });
  await textOf(
    page,
    '#loadErr',
    '读取打印配置失败：database is locked。为免覆盖已存的配置，本页暂不能保存或测试。',
  );
  await page.fill('#storeName', '新店名');
  const refused = '打印配置没读到（database is locked），为免覆盖已存的配置暂不保存，请重新打开本页';
  for (const [btn, prefix] of [
    ['#bSave', '保存失败：'],
    ['#bTest', '打印失败：'],
    ['#bDrawer', '开钱箱失败：'],
  ]) {
    await page.click(btn);
    await textOf(page, '#toast', prefix + refused);
  }
  assert.deepEqual(
    native.calls().map((c) => c.cmd),
    ['get_printer'],
  );
  assert.equal(await page.textContent('#devNo'), '—');

  const outside = await env.open('print.html', { native: 'none' });
  await outside.page.click('#bSave');
  await textOf(
    outside.page,
    '#toast',
    '保存失败：打印配置没读到（no invoke bridge: 未连接桌面程序），为免覆盖已存的配置暂不保存，请重新打开本页',
  );
});

// A FIFO stands for the printer port: the page's save and test page reach it, and the next receipt
// uses the saved header.
test('real store: a test page and the next receipt reach a FIFO printer with the saved settings', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'tillvane-fifo-'));
  const fifo = path.join(dir, 'lp0');
  execFileSync('mkfifo', [fifo]);
  // held open without blocking, so each print finds a reader and leaves its bytes in the pipe
  const fd = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
  const drain = () => {
    const buf = Buffer.alloc(65536);
    let n = 0;
    try {
      n = readSync(fd, buf, 0, buf.length, null);
    } catch (e) {
      if (e.code !== 'EAGAIN') throw e;
    }
    return new TextDecoder('gbk').decode(buf.subarray(0, n));
  };
  try {
    const { page, native } = await env.open('print.html', { native: 'real' });
    await native.waitFor('app_info', { timeout: 20000 });
    await page.fill('#target', fifo);
    await page.fill('#storeName', '汀芜测试店');
    await page.click('#bTest');
    await textOf(page, '#toast', '测试页已发送，请看打印机');
    const testPage = drain();
    assert.match(testPage, /汀芜测试店/);
    assert.match(testPage, /打印机连接测试/);
    assert.ok(testPage.includes('端口 ' + fifo));
    const stored = await native.host('get_printer');
    assert.equal(stored.target, fifo);
    assert.equal(stored.store_name, '汀芜测试店');

    const order = await native.host('checkout', {
      req: {
        items: [{ id: 'g04', name: '冻干鸡肉粒 100g', price: 39.9, qty: 1, unit: '袋' }],
        pay_method: 'cash',
        paid: 39.9,
      },
    });
    await native.host('print_receipt', { clientNo: order.client_no });
    const receipt = drain();
    assert.match(receipt, /汀芜测试店/);
    assert.ok(receipt.includes(order.client_no));
  } finally {
    closeSync(fd);
    rmSync(dir, { recursive: true, force: true });
  }
});
