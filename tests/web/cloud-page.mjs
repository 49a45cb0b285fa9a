// The cloud client on a bare page of the app origin (fixtures/cloud.html), against the cloud and admin
// doubles: the environment of a test file and the helpers its tests share.
import { before, after, beforeEach } from 'node:test';
import { startEnv } from './lib/harness.mjs';
import { reloadWith } from './reload.mjs';
import { accInfo } from './lib/defaults.mjs';

export const DEV = 'ZQV-100001';
export let env;

// One browser context per test: a later open in the same test reloads its page with the new storage.
let current = null;
async function drop() {
  if (current) await current.context.close().catch(() => {});
  current = null;
}
before(async () => {
  env = await startEnv();
});
beforeEach(async () => {
  await drop();
  env.cloud.reset();
  env.admin.set({ sso: 'session', session: null, page: 'ok' });
});
after(async () => {
  await drop();
  await env?.close();
});

export const sent = () => env.cloud.requests().filter((r) => r.method !== 'OPTIONS');

// The open database is the signed-in account's, as the shell keeps it, unless a test says otherwise.
export async function open(storage = {}, o = {}) {
  o = { ...o, replies: { account_info: accInfo(storage.zqv_uid || '', '', false), ...o.replies } };
  const path = '/__test/cloud.html' + (o.query || '');
  if (!current || current.path !== path) {
    await drop();
    const r = await env.open(path, { storage, ...o });
    current = { ...r, path };
    return r;
  }
  for (const [cmd, v] of Object.entries(o.replies || {})) current.native.reply(cmd, v);
  return reloadWith(current, storage);
}

export const logs = (page) => page.evaluate(() => window.logs);

export function signedIn(uid = 'u1', extra = {}) {
  env.cloud.addUser({ id: uid, phone: '13800000001', password: 'pw', ...extra });
  const s = env.cloud.session(uid);
  return {
    s,
    storage: {
      zqv_at: s.access_token,
      zqv_rt: s.refresh_token,
      zqv_exp: Date.now() + 3_000_000,
      zqv_uid: uid,
    },
  };
}

export function order(n, o = {}) {
  return {
    id: n,
    client_no: `${DEV}-${String(n).padStart(6, '0')}-20261215`,
    items_json: JSON.stringify([{ id: 'g01', name: '狗粮', price: 10, qty: 2, unit: '袋' }]),
    item_count: 1,
    total: 20,
    discount: 0,
    payable: 20,
    paid: 20,
    pay_method: 'cash',
    member_id: null,
    member_name: null,
    balance_after: null,
    created_at: '2026-12-15 09:30:00',
    synced: 0,
    sync_error: null,
    ...o,
  };
}
