// The settings page's store card: where a saved name goes, signed in, with a failing or an empty
// cloud answer, and when the local save fails.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './lib/harness.mjs';
import { textOf, stored, settingsStarted as started, seedShop, signedIn } from './lib/page-helpers.mjs';

let env;
before(async () => {
  env = await startEnv();
});
after(async () => {
  await env?.close();
});
beforeEach(() => {
  env.cloud.reset();
  env.admin.set({ sso: 'none' });
});

const patches = () => env.cloud.requests().filter((r) => r.method === 'PATCH');

test('saving while signed in: pushed, failed, or refused by an empty answer', async () => {
  const long = { message: 'x'.repeat(200) };
  const cases = [
    { what: 'pushed', name: '汀芜三店', note: '，已同步到网页后台', pending: null, cloudName: '汀芜三店' },
    {
      what: 'empty name',
      name: '  ',
      saved: '琉泽',
      note: '，已同步到网页后台',
      pending: null,
      cloudName: '琉泽',
    },
    {
      what: 'PATCH fails',
      name: '汀芜四店',
      fail: { status: 503, body: long },
      note: '，云端暂未同步（503 {"message":"' + 'x'.repeat(34) + '）',
      pending: '汀芜四店',
      cloudName: '旧名',
    },
    {
      what: 'no store row changed',
      name: '汀芜五店',
      storage: { zqv_store: '99' },
      note: '，云端暂未同步（云端没有改到这家门店）',
      pending: '汀芜五店',
      cloudName: '旧名',
    },
  ];
  for (const c of cases) {
    env.cloud.reset();
    seedShop(env.cloud);
    if (c.fail) env.cloud.fail({ method: 'PATCH', path: '/rest/v1/store' }, c.fail);
    const { page, native } = await env.open('settings.html', { storage: signedIn(env.cloud, c.storage) });
    await started(page);
    await page.fill('#storeName', c.name);
    await page.click('#bSaveStore');
    await textOf(page, '#toast', '门店信息已保存' + c.note);
    const saved = c.saved ?? c.name;
    assert.deepEqual(native.calls('set_store').at(-1).args, { name: saved }, c.what);
    assert.equal(native.calls('set_printer').at(-1).args.cfg.store_name, saved, c.what);
    assert.deepEqual(patches().at(-1).json, { name: saved }, c.what);
    assert.match(patches().at(-1).headers.authorization, /^Bearer at\./, c.what);
    assert.equal(await stored(page, 'zqv_pending_store'), c.pending, c.what);
    assert.equal(env.cloud.rows('store')[0].name, c.cloudName, c.what);
  }
});

test('a failed local save shows the error and leaves nothing pending', async () => {
  const { page } = await env.open('settings.html', {
    replies: { set_printer: { error: 'database is locked' } },
  });
  await started(page);
  await page.click('#bSaveStore');
  await textOf(page, '#toast', '保存失败：database is locked');
  assert.equal(await stored(page, 'zqv_pending_store'), null);
});
