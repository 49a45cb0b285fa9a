// The sync centre against the cloud and admin doubles: the environment of a test file and the helpers
// its tests share.
import { before, after, beforeEach } from 'node:test';
import { startEnv } from './lib/harness.mjs';
import { reloadWith } from './reload.mjs';

export let env;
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

export const DEV = 'ZQV-100001';
export const STAMP = /^\d{4}\/\d{1,2}\/\d{1,2} \d{2}:\d{2}:\d{2}$/;
export const sent = (path) =>
  env.cloud.requests().filter((r) => r.method !== 'OPTIONS' && (!path || r.path === path));
export const INTERESTING = new Set([
  'switch_account',
  'purge_demo_goods',
  'sync_goods',
  'sync_members',
  'mark_sync_time',
  'list_orders',
  'mark_synced',
]);

export async function open(o = {}) {
  if (!o.clock) {
    const r = await env.open('sync.html', o);
    contexts.push(r.context);
    return r;
  }
  // A paused clock, so that only the test moves the page's timers.
  const r = await env.open(null, o);
  contexts.push(r.context);
  await r.page.clock.pauseAt(Date.now() + 1000);
  await r.page.goto(env.appUrl + 'sync.html');
  return r;
}

export { reloadWith as reload };

export function account(uid = 'u1') {
  env.cloud.addUser({ id: uid, phone: '13800000001', password: 'pw' });
  const s = env.cloud.session(uid);
  return {
    zqv_at: s.access_token,
    zqv_rt: s.refresh_token,
    zqv_exp: Date.now() + 3_000_000,
    zqv_uid: uid,
    zqv_mail: '老板',
  };
}

export const logLines = (page) =>
  page.$$eval('#logs .lg', (ls) => ls.map((l) => [l.lastChild.textContent, l.classList[1]]));
export const text = (page, id) => page.textContent('#' + id);

export function order(n, o = {}) {
  return {
    id: n,
    client_no: `${DEV}-${String(n).padStart(6, '0')}-20261215`,
    items_json: JSON.stringify([{ id: 'g01', name: '狗粮', price: 10, qty: 1, unit: '袋' }]),
    item_count: 1,
    total: 10,
    discount: 0,
    payable: 10,
    paid: 10,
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
