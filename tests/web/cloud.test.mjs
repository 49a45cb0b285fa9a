// The cloud client's sign-in, session, single sign-on and helpers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { env, DEV, sent, open, logs, signedIn, order } from './cloud-page.mjs';

test('sign-in tries the identities in order, one exact body each, and fails with its branch text', async () => {
  const { LEGACY_MAIL_SUFFIX: LEG, PLATFORM_MAIL_SUFFIX: PLAT } = env.settings;
  const { page } = await open();
  const cases = [
    {
      acct: '13800000001',
      user: { email: '13800000001' + LEG },
      ok: true,
      bodies: [
        { password: 'pw', phone: '13800000001' },
        { password: 'pw', email: '13800000001' + LEG },
      ],
    },
    {
      acct: '13800000002',
      error: '手机号或密码不对',
      bodies: [
        { password: 'pw', phone: '13800000002' },
        { password: 'pw', email: '13800000002' + LEG },
        { password: 'pw', email: '13800000002' + PLAT },
      ],
    },
    { acct: 'boss@x.cn', error: '邮箱或密码不对', bodies: [{ password: 'pw', email: 'boss@x.cn' }] },
    {
      acct: 'shop1',
      error: '账号或密码不对',
      bodies: [
        { password: 'pw', email: 'shop1' + LEG },
        { password: 'pw', email: 'shop1' + PLAT },
      ],
    },
    {
      acct: '@shop1',
      error: '账号或密码不对',
      bodies: [
        { password: 'pw', email: '@shop1' + LEG },
        { password: 'pw', email: '@shop1' + PLAT },
      ],
    },
    {
      acct: '  shop2 ',
      pw: ' p w ',
      user: { email: 'shop2' + PLAT, password: ' p w ' },
      ok: true,
      bodies: [
        { password: ' p w ', email: 'shop2' + LEG },
        { password: ' p w ', email: 'shop2' + PLAT },
      ],
    },
    { acct: '', error: '请输入商家账号', bodies: [] },
    { acct: 'shop1', pw: '', error: '请输入密码', bodies: [] },
  ];
  for (const c of cases) {
    env.cloud.reset();
    if (c.user) env.cloud.addUser({ id: 'uid-' + c.acct.trim(), password: 'pw', ...c.user });
    const got = await page.evaluate(
      ([a, p]) =>
        signIn(a, p).then(
          () => 'ok',
          (e) => e.message,
        ),
      [c.acct, c.pw ?? 'pw'],
    );
    assert.equal(got, c.ok ? 'ok' : c.error, c.acct);
    const reqs = sent().filter((r) => r.path === '/auth/v1/token');
    assert.deepEqual(
      reqs.map((r) => r.body),
      c.bodies.map((b) => JSON.stringify(b)),
      c.acct,
    );
    for (const r of reqs) {
      assert.equal(r.query, 'grant_type=password');
      assert.equal(r.headers.apikey, env.settings.CLOUD_KEY);
      assert.equal(r.headers['content-type'], 'application/json');
      assert.equal(r.headers.authorization, undefined);
    }
    if (c.ok) {
      assert.deepEqual(await page.evaluate(() => [localStorage.zqv_mail, localStorage.zqv_uid]), [
        c.acct.trim(),
        'uid-' + c.acct.trim(),
      ]);
    }
  }

  // With the network down every branch ends in its own text.
  env.cloud.reset();
  env.cloud.fail({ path: '/auth/v1/token' }, { reset: true });
  for (const [acct, text] of [
    ['13800000001', '手机号或密码不对'],
    ['a@b.cn', '邮箱或密码不对'],
    ['shop', '账号或密码不对'],
  ]) {
    assert.equal(await page.evaluate((a) => login(a, 'pw').catch((e) => e.message), acct), text);
  }
});

test('signIn stores the session, resolves tenant and store by the URL-encoded phone, and tells the page', async () => {
  env.cloud.addUser({
    id: 'u1',
    phone: '+86 13800000001',
    email: 'boss' + env.settings.LEGACY_MAIL_SUFFIX,
    password: 'pw',
    user_metadata: { nickname: '小店' },
  });
  env.cloud.seed('tenant', [
    { id: 12, merchant_name: '琉泽', default_store_id: 34, contact_phone: '+86 13800000001' },
  ]);
  const { page } = await open();
  await page.evaluate(() => signIn('boss', 'pw'));
  const c3 = sent().find((r) => r.path === '/rest/v1/tenant');
  assert.equal(
    c3.query,
    'select=id,merchant_name,default_store_id&contact_phone=eq.%2B86%2013800000001&limit=1',
  );
  assert.equal(c3.headers.authorization, 'Bearer ' + env.settings.CLOUD_KEY);
  assert.equal(c3.headers.accept, 'application/json');
  const state = await page.evaluate(() => ({
    store: CLOUD.storeId,
    tenant: CLOUD.tenantId,
    auth: authChanges,
    keys: ['zqv_store', 'zqv_tenant', 'zqv_mail', 'zqv_uid', 'zqv_uname'].map((k) => localStorage.getItem(k)),
    expIn: Number(localStorage.zqv_exp) - Date.now(),
  }));
  assert.deepEqual(
    { ...state, expIn: undefined },
    { store: 34, tenant: 12, auth: 1, keys: ['34', '12', 'boss', 'u1', '小店'], expIn: undefined },
  );
  assert.ok(state.expIn > 3470_000 && state.expIn <= 3480_000, String(state.expIn));

  // A tenant row whose ids are not plain integers changes nothing.
  env.cloud.seed('tenant', [
    { id: '12;x', merchant_name: 'x', default_store_id: '7&select=*', contact_phone: '13900000000' },
  ]);
  await page.evaluate(() => resolveStore({ user: { phone: '13900000000' } }));
  assert.deepEqual(await page.evaluate(() => [CLOUD.storeId, CLOUD.tenantId, localStorage.zqv_store]), [
    34,
    12,
    '34',
  ]);

  // A failed read keeps what is stored and says so.
  env.cloud.fail({ path: '/rest/v1/tenant' }, { status: 503 });
  assert.equal(await page.evaluate(() => resolveStore({ user: { phone: '13900000000' } })), null);
  assert.deepEqual((await logs(page)).at(-1), [
    '门店信息没取到，沿用本机设置：503 Service Unavailable',
    'warn',
  ]);
});

test('store and tenant ids read from storage must be plain safe integers', async () => {
  const cases = [
    [{ zqv_store: '42', zqv_tenant: '12' }, [42, 12]],
    [{ zqv_store: '6&select=*', zqv_tenant: '1.5' }, [6, 0]],
    [{ zqv_store: '-3', zqv_tenant: '9007199254740993' }, [6, 0]],
    [{ zqv_store: '0', zqv_tenant: 'abc' }, [0, 0]],
    [{}, [6, 0]],
  ];
  for (const [storage, want] of cases) {
    const { page } = await open(storage);
    assert.deepEqual(
      await page.evaluate(() => [CLOUD.storeId, CLOUD.tenantId]),
      want,
      JSON.stringify(storage),
    );
  }
});

test('an expired session refreshes once per document with rotation; only a refusal signs out', async () => {
  const { s } = signedIn();
  const expired = {
    zqv_at: 'old-token',
    zqv_rt: s.refresh_token,
    zqv_exp: Date.now() - 1000,
    zqv_mail: 'boss',
  };
  let { page } = await open(expired);
  const tokens = await page.evaluate(() => Promise.all([ensureToken(), ensureToken(), bootSession()]));
  const c2 = sent().filter((r) => r.path === '/auth/v1/token');
  assert.equal(c2.length, 1);
  assert.equal(c2[0].query, 'grant_type=refresh_token');
  assert.equal(c2[0].body, JSON.stringify({ refresh_token: s.refresh_token }));
  assert.equal(c2[0].headers.authorization, undefined);
  const stored = await page.evaluate(() => [
    localStorage.zqv_at,
    localStorage.zqv_rt,
    localStorage.zqv_mail,
    authChanges,
  ]);
  assert.deepEqual(tokens, [stored[0], stored[0], true]);
  assert.notEqual(stored[1], s.refresh_token);
  assert.deepEqual(stored.slice(2), ['boss', 1]);
  // The used refresh token is spent.
  const again = await fetch(env.cloud.url + '/auth/v1/token?grant_type=refresh_token', {
    method: 'POST',
    headers: { apikey: env.cloud.key },
    body: JSON.stringify({ refresh_token: s.refresh_token }),
  });
  assert.equal(again.status, 400);

  const cases = [
    { spec: { reset: true }, kept: true },
    { spec: { status: 503 }, kept: true },
    {
      spec: { status: 400, body: { error: 'invalid_grant', error_description: 'Invalid Refresh Token' } },
      kept: false,
    },
  ];
  for (const c of cases) {
    env.cloud.clearFailures();
    env.cloud.fail({ path: '/auth/v1/token' }, c.spec);
    ({ page } = await open(expired));
    assert.equal(await page.evaluate(() => ensureToken()), null);
    const after = await page.evaluate(() => [
      localStorage.getItem('zqv_at'),
      localStorage.getItem('zqv_rt'),
      authChanges,
    ]);
    const last = (await logs(page)).at(-1);
    if (c.kept) {
      assert.deepEqual(after, ['old-token', s.refresh_token, 0], JSON.stringify(c.spec));
      assert.equal(last[1], 'warn');
    } else {
      assert.deepEqual(after, [null, null, 1]);
      assert.deepEqual(last, ['登录已过期，请重新登录：Invalid Refresh Token', 'err']);
    }
  }

  // A refusal that arrives after another document stored a new session leaves that session alone.
  env.cloud.clearFailures();
  env.cloud.fail({ path: '/auth/v1/token' }, { delay: 500, status: 400, body: { error: 'invalid_grant' } });
  ({ page } = await open(expired));
  const got = await page.evaluate(async () => {
    const p = ensureToken();
    await new Promise((r) => setTimeout(r, 100));
    localStorage.zqv_at = 'other-doc';
    localStorage.zqv_rt = 'other-rt';
    localStorage.zqv_exp = String(Date.now() + 600_000);
    return [await p, localStorage.zqv_rt, authChanges];
  });
  assert.deepEqual(got, ['other-doc', 'other-rt', 0]);
});

test('single sign-on takes the site session only from the sign-on frame of a site origin', async () => {
  env.cloud.addUser({ id: 'u2', email: 'shop9' + env.settings.LEGACY_MAIL_SUFFIX, password: 'pw' });
  const site = env.cloud.session('u2');
  const before = { zqv_rt: 'stored-rt', zqv_uid: 'u2', zqv_mail: 'old' };
  const pull = (page, ms = 3000) =>
    page.evaluate(
      (t) =>
        ssoPull(t).then((ok) => ({
          ok,
          frames: document.querySelectorAll('iframe').length,
          now: Date.now(),
          at: localStorage.getItem('zqv_at'),
          rt: localStorage.getItem('zqv_rt'),
          exp: Number(localStorage.zqv_exp),
          mail: localStorage.zqv_mail,
        })),
      ms,
    );

  const inSecs = (n) => Math.floor(Date.now() / 1000) + n;
  // exp: the stored expiry, as a time (ms) or as the lifetime (s) counted from the adoption.
  const cases = [
    {
      session: () => ({ ...site, expires_at: inSecs(3600) }),
      ok: true,
      rt: site.refresh_token,
      at: (s) => s.expires_at * 1000 - 120_000,
    },
    { session: () => ({ ...site, expires_at: undefined }), ok: true, rt: site.refresh_token, life: 3600 },
    { session: () => ({ ...site, expires_at: inSecs(30) }), ok: true, rt: site.refresh_token, life: 60 },
    {
      session: () => ({ ...site, expires_at: undefined, refresh_token: undefined }),
      ok: true,
      rt: 'stored-rt',
      life: 3600,
    },
    {
      session: () => ({
        ...site,
        expires_at: undefined,
        refresh_token: undefined,
        user: { id: 'someone-else', phone: '13911112222' },
      }),
      ok: true,
      rt: null,
      life: 3600,
      mail: '13911112222',
    },
    { session: () => ({ ...site, access_token: { x: 1 } }), ok: false },
    { session: () => null, ok: false },
  ];
  for (const c of cases) {
    const { page } = await open(before);
    const session = c.session();
    env.admin.set({ sso: 'session', session });
    const t0 = Date.now();
    const r = await pull(page, c.ok ? 5000 : 1500);
    assert.equal(r.ok, c.ok, JSON.stringify(session));
    assert.equal(r.frames, 0);
    if (!c.ok) {
      assert.equal(r.at, null);
      continue;
    }
    assert.deepEqual([r.at, r.rt, r.mail], [site.access_token, c.rt, c.mail ?? 'shop9']);
    if (c.at) {
      assert.ok(Math.abs(r.exp - c.at(session)) <= 1500, `${r.exp - c.at(session)}`);
    } else {
      const want = (c.life - 120) * 1000;
      assert.ok(r.exp >= t0 + want - 1000 && r.exp <= r.now + want, `${r.exp - r.now} against ${want}`);
    }
    assert.deepEqual((await logs(page)).at(-1), ['已从网页后台同步登录']);
  }

  // A forged message from a site page that is not the sign-on frame, or from this origin, is ignored.
  env.admin.set({ sso: 'hang', session: site });
  const { page } = await open(before);
  await page.evaluate((src) => {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
    setInterval(
      () => window.postMessage({ __tillvane_sso: 1, session: { access_token: 'own-origin' } }, '*'),
      100,
    );
  }, env.adminOrigin + '/hostile.html');
  const r = await page.evaluate(() => ssoPull(2500).then((ok) => [ok, localStorage.getItem('zqv_at')]));
  assert.deepEqual(r, [false, null]);
  assert.ok(env.admin.requests().some((q) => q.path === '/hostile.html'));
});

test('nowStr, money and the account label of a site user', async () => {
  const { page } = await open();
  const { MERCHANT_MAIL_SUFFIX: M, LEGACY_MAIL_SUFFIX: L, PLATFORM_MAIL_SUFFIX: P } = env.settings;
  const users = [
    [{ phone: '13800000001', email: 'a' + M }, '13800000001'],
    [{ phone: 13800000002 }, '13800000002'],
    [{ email: '13800000003' + M.toUpperCase() }, '13800000003'],
    [{ email: 'shop' + L }, 'shop'],
    [{ email: 'boss' + P }, 'boss'],
    [{ email: 'boss@gmail.com' }, 'boss@gmail.com'],
    [{}, 'fallback'],
    [null, 'fallback'],
  ];
  assert.deepEqual(
    await page.evaluate(
      (us) => us.map((u) => prettyAcct(u, 'fallback')),
      users.map((u) => u[0]),
    ),
    users.map((u) => u[1]),
  );
  assert.equal(await page.evaluate(() => prettyAcct({})), '');

  const cases = [
    [new Date(2026, 2, 5, 7, 8, 9), '2026/3/5 07:08:09'],
    [new Date(2026, 11, 15, 23, 59, 1), '2026/12/15 23:59:01'],
  ];
  for (const [when, want] of cases) {
    await page.clock.setFixedTime(when);
    assert.equal(await page.evaluate(() => nowStr()), want);
  }
  assert.deepEqual(
    await page.evaluate(() => [money(12.345), money(), money(null), money('7'), money(NaN), money(-3)]),
    ['¥12.35', '¥0.00', '¥0.00', '¥7.00', '¥0.00', '¥-3.00'],
  );
});

test('no token or session reaches the console', async () => {
  const { s, storage } = signedIn('u1', { email: 'shop1' + env.settings.LEGACY_MAIL_SUFFIX });
  env.cloud.seed('pos_device', [{ id: 1, store_id: 6, device_no: DEV, status: 'active' }]);
  env.admin.set({ sso: 'session', session: env.cloud.session('u1') });
  const { page, console: lines } = await open(
    { ...storage, zqv_exp: 1 },
    { query: '?console', replies: { list_orders: [order(1)] } },
  );
  await page.evaluate(async () => {
    await flushOrders();
    await signIn('13800000001', 'pw');
    await ssoPull(5000);
    localStorage.zqv_exp = '1';
    await ensureToken();
    saveSession({ access_token: 'x', expires_in: 10, user: { id: 'u1' } });
  });
  const text = lines.map((l) => l.text).join('\n');
  assert.match(text, /补传完成/);
  const secrets = [
    s.access_token,
    s.refresh_token,
    ...(await page.evaluate(() => [localStorage.zqv_at, localStorage.zqv_rt])),
  ];
  for (const t of secrets) assert.ok(!text.includes(t), 'a token reached the console');
  assert.ok(!/access_token|refresh_token/.test(text));
});
