// Waiting and looking helpers shared by the page tests.
import assert from 'node:assert/strict';

// Waits until the element shows exactly want; on time-out fails showing what it shows instead.
export async function textOf(page, sel, want, timeout = 10000) {
  try {
    await page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent === w, [sel, want], {
      timeout,
    });
  } catch {
    assert.equal(await page.locator(sel).textContent(), want, sel);
  }
}

// Runs act, answering the confirm dialog it raises; returns the dialog's text (null: none came).
export async function answerConfirm(page, accept, act) {
  let asked = null;
  page.once('dialog', (d) => {
    asked = d.message();
    return accept ? d.accept() : d.dismiss();
  });
  await act();
  return asked;
}

export const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

// Messages the page posts to its parent; opened alone, the page is its own parent.
export async function catchMessages(page) {
  await page.evaluate(() => {
    window.__seen = [];
    addEventListener('message', (e) => window.__seen.push({ data: e.data, origin: e.origin }));
  });
  return async () => page.evaluate(() => window.__seen);
}

// The settings page has started once the close action is marked; with account, once the account
// card has also left its waiting texts (a take-over of the site's session may wait out its limit).
export async function settingsStarted(page, { account = false } = {}) {
  await page.waitForFunction(
    (acct) =>
      document.querySelector('#segClose button.on') &&
      !(acct && document.getElementById('acctStatus').textContent.startsWith('正在')),
    account,
    { timeout: 30000 },
  );
}

// A shop owner of the cloud double with a tenant whose default store is storeId (store 34 exists).
export const BOSS = {
  id: 'u-boss-1',
  phone: '13900001111',
  password: ' pa ss ',
  user_metadata: { nickname: '老板' },
};

export function seedShop(cloud, storeId = 34) {
  cloud.addUser(BOSS);
  cloud.seed('tenant', [
    { id: 12, merchant_name: '汀芜', default_store_id: storeId, contact_phone: BOSS.phone },
  ]);
  cloud.seed('store', [{ id: 34, tenant_id: 12, name: '旧名' }]);
}

// The owner's session of the cloud double, stored as a sign-in leaves it.
export function signedIn(cloud, extra = {}) {
  const s = cloud.session(BOSS.id);
  return {
    zqv_at: s.access_token,
    zqv_rt: s.refresh_token,
    zqv_exp: String(Date.now() + 3_600_000),
    zqv_mail: BOSS.phone,
    zqv_uid: BOSS.id,
    zqv_uname: '老板',
    zqv_store: '34',
    ...extra,
  };
}
