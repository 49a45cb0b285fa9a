// The settings page's local data card: backups with their tag and list, restore on the real store,
// the folder buttons, and how sizes and times are shown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { utimesSync } from 'node:fs';
import path from 'node:path';
import { startEnv } from './lib/harness.mjs';
import { textOf, catchMessages, answerConfirm, settingsStarted as started } from './lib/page-helpers.mjs';

let env;
before(async () => {
  env = await startEnv();
  env.admin.set({ sso: 'none' });
});
after(async () => {
  await env?.close();
});

test('backups: the tag from the clock, the newest eight as text, restore behind a confirm', async () => {
  const list = Array.from({ length: 10 }, (_, i) => ({
    file: i ? `backup-${i}.db` : '<i>周末</i>盘点.db',
    size: 2048,
    time: 0,
  }));
  const { page, native } = await env.open('settings.html', {
    clock: true,
    replies: {
      list_backups: () => list,
      backup_db: (a) => ({ file: a.tag + '.db', size: 4096, time: 1 }),
      restore_backup: { error: '找不到这个备份文件' },
    },
  });
  // the first load's list call lands before the reload, so the reload's is the second
  await native.waitFor('list_backups', { count: 1, timeout: 20000 });
  const now = await page.evaluate(() => new Date(2026, 2, 5, 8, 7, 30).getTime());
  await page.clock.setFixedTime(now);
  for (const item of list) item.time = Math.floor(now / 1000);
  await page.reload();
  await native.waitFor('list_backups', { count: 2, timeout: 20000 });
  await textOf(page, '#bkList .bk:first-child .name', '<i>周末</i>盘点.db');
  assert.equal(await page.locator('#bkList .bk').count(), 8);
  assert.equal(await page.textContent('#bkList .bk:first-child .when'), '2026-03-05 08:07 · 2 KB');

  await page.click('#bBackup');
  await textOf(page, '#toast', '已备份：汀芜老板备份-20260305-0807.db');
  assert.deepEqual(
    native.calls('backup_db').map((c) => c.args),
    [{ tag: '汀芜老板备份-20260305-0807' }],
  );
  await native.waitFor('list_backups', { count: 3, timeout: 20000 });

  native.reply('backup_db', { error: '还没有本地数据可以备份' });
  await page.click('#bBackup');
  await textOf(page, '#toast', '备份失败：还没有本地数据可以备份');

  const restore = () => page.click('#bkList .bk:nth-child(2) button');
  assert.equal(
    await answerConfirm(page, false, restore),
    '恢复会用这份备份覆盖当前数据（2026-03-05 08:07）。\n当前数据会自动另存一份，可以再退回来。\n\n确定恢复吗？',
  );
  assert.equal(native.calls('restore_backup').length, 0);
  await answerConfirm(page, true, restore);
  await textOf(page, '#toast', '恢复失败：找不到这个备份文件');
  assert.deepEqual(
    native.calls('restore_backup').map((c) => c.args),
    [{ file: 'backup-1.db' }],
  );
  assert.equal(await page.isEnabled('#bkList .bk:nth-child(2) button'), true);
});

test('real store: a restore brings back the backed-up orders and reloads the page', async () => {
  const { page, native } = await env.open('settings.html', { native: 'real' });
  const sale = (qty) =>
    native.host('checkout', {
      req: {
        items: [{ id: 'g04', name: '冻干鸡肉粒 100g', price: 39.9, qty, unit: '袋' }],
        pay_method: 'cash',
        paid: 39.9 * qty,
      },
    });
  const kept = await sale(1);
  await native.host('backup_db', { tag: '一单' });
  await sale(2);
  // an hour older than the safety copy the restore makes, whatever the test's speed
  const hourAgo = new Date(Date.now() - 3_600_000);
  utimesSync(path.join(native.dataDir, 'backups', '一单.db'), hourAgo, hourAgo);
  await page.reload();
  await textOf(page, '#bkList .bk:first-child .name', '一单.db');

  const reloaded = page.waitForEvent('load', { timeout: 10000 });
  await answerConfirm(page, true, () => page.click('#bkList .bk:first-child button'));
  await textOf(page, '#toast', '已恢复，正在重新载入…');
  await reloaded;
  await page.waitForFunction(() => document.querySelectorAll('#bkList .bk').length === 2);
  assert.match(await page.textContent('#bkList .bk:first-child .name'), /^before-restore-\d+\.db$/);
  const orders = await native.host('list_orders', { limit: 50, onlyPending: false });
  assert.deepEqual(
    orders.map((o) => o.client_no),
    [kept.client_no],
  );
});

test('the folder buttons name their failure; the sync buttons go to the sync tab', async () => {
  const { page } = await env.open('settings.html', {
    replies: {
      open_data_dir: { error: 'No such file or directory (os error 2)' },
      open_backup_dir: { error: 'Permission denied (os error 13)' },
    },
  });
  await started(page);
  await page.click('#bOpenData');
  await textOf(page, '#toast', '打开失败：No such file or directory (os error 2)');
  await page.click('#bOpenBackup');
  await textOf(page, '#toast', '打开失败：Permission denied (os error 13)');
  const messages = await catchMessages(page);
  await page.click('#bOpenSync');
  await page.waitForFunction(() => window.__seen.length > 0);
  assert.deepEqual(
    (await messages()).map((m) => m.data),
    [{ __nav: 'sync' }],
  );
});

test('sizes and times as the page shows them', async () => {
  const { page } = await env.open('settings.html', { native: 'none' });
  const sizes = [
    [0, '1 KB'],
    [null, '1 KB'],
    [512, '1 KB'],
    [1536, '2 KB'],
    [1048576, '1024 KB'],
    [1048577, '1.0 MB'],
    [5767168, '5.5 MB'],
  ];
  for (const [n, want] of sizes) assert.equal(await page.evaluate((x) => kb(x), n), want, `kb(${n})`);
  const times = [
    [[2026, 0, 5, 7, 3], '2026-01-05 07:03'],
    [[2026, 11, 31, 23, 59], '2026-12-31 23:59'],
  ];
  for (const [parts, want] of times) {
    assert.equal(await page.evaluate((p) => fmtTime(new Date(...p).getTime() / 1000), parts), want);
  }
  for (const v of [0, null, undefined]) assert.equal(await page.evaluate((x) => fmtTime(x), v), '—');
  // outside the program the local rows stay empty and saving says why
  assert.equal(await page.textContent('#dGoods'), '—');
  await textOf(page, '#bkList', '还没有备份。建议每周点一次「立即备份一份」。');
  await page.click('#bSaveStore');
  await textOf(page, '#toast', '保存失败：no invoke bridge: 未连接桌面程序');
});
