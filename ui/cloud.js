// Cloud client shared by the pages: session, sign-in, single sign-on, store, device, order upload, reminders.
// Everything lives inside one function so that the page's own constants of the same names never collide;
// only the operations listed at the end become globals.
'use strict';
/* global inv, sget, sset, sdel, errText -- the page's shared block (tools/page_block.js) */
(() => {
  const CLOUD_BASE = '@@CLOUD_BASE@@';
  const CLOUD_KEY = '@@CLOUD_KEY@@';
  const WEB_ADMIN_ORIGIN = '@@WEB_ADMIN_ORIGIN@@';
  const PLATFORM_APP_ORIGIN = '@@PLATFORM_APP_ORIGIN@@';
  const LEGACY_MAIL_SUFFIX = '@@LEGACY_MAIL_SUFFIX@@';
  const PLATFORM_MAIL_SUFFIX = '@@PLATFORM_MAIL_SUFFIX@@';
  const MERCHANT_MAIL_SUFFIX = '@@MERCHANT_MAIL_SUFFIX@@';

  const ROOT = CLOUD_BASE.replace(/\/rest\/v1\/?$/, '');
  const SSO_URL = WEB_ADMIN_ORIGIN + '/sso-callback.html';
  const SSO_ORIGINS = [WEB_ADMIN_ORIGIN, PLATFORM_APP_ORIGIN];

  const TK_KEY = 'zqv_at';
  const RT_KEY = 'zqv_rt';
  const EXP_KEY = 'zqv_exp';
  const MAIL_KEY = 'zqv_mail';
  const UID_KEY = 'zqv_uid';
  const UNAME_KEY = 'zqv_uname';
  const STORE_KEY = 'zqv_store';
  const TENANT_KEY = 'zqv_tenant';
  const DEV_KEY = 'zqv_dev';

  const MOBILE = /^1[3-9]\d{9}$/;
  const DEFAULT_STORE = 6;
  // How long one cloud call may take: a table page on a slow shop line, and every other call.
  const READ_MS = 30000;
  const CALL_MS = 20000;

  const CAT = { 1: '宠物食品', 2: '宠物零食', 3: '宠物用品', 4: '洗护服务', 5: '医疗保健', 6: '寄养' };

  const REMIND = {
    1: { name: '预约提醒', target: '/admin/boss/3', color: '#3E9A62' },
    2: { name: '寄养到期', target: '/admin/boss/5', color: '#C9861F' },
    3: { name: '疫苗提醒', target: '/admin/boss/24', color: '#378ADD' },
    4: { name: '回访提醒', target: '/admin/boss/24', color: '#7F77DD' },
    5: { name: '库存预警', target: 'stock', color: '#DC5A5A' },
    6: { name: '会员到期', target: 'member', color: '#D4537E' },
    7: { name: '其他提醒', target: '/admin/boss/7', color: '#888780' },
  };
  const REMIND_OTHER = { name: '提醒', target: '/admin/boss/7', color: '#888780' };

  // ---- state ---------------------------------------------------------------------------------------------

  const Cloud = typeof window.Cloud === 'object' && window.Cloud ? window.Cloud : {};
  window.Cloud = Cloud;
  if (typeof Cloud.onLog !== 'function')
    Cloud.onLog = function (msg) {
      console.log(msg);
    };

  // Store, tenant and device are read from storage at each use, so every page follows what the
  // signed-in session resolved, whichever page resolved it. A page may pin its own upload device.
  let ownDevice = null;
  const CLOUD = {
    base: CLOUD_BASE,
    key: CLOUD_KEY,
    get storeId() {
      return toId(sget(STORE_KEY), DEFAULT_STORE);
    },
    set storeId(v) {
      const n = toId(v, null);
      if (n !== null) setStore(n);
    },
    get tenantId() {
      return toId(sget(TENANT_KEY), 0);
    },
    set tenantId(v) {
      const n = toId(v, null);
      if (n !== null) sset(TENANT_KEY, String(n));
    },
    get deviceNo() {
      return ownDevice !== null ? ownDevice : sget(DEV_KEY) || '';
    },
    set deviceNo(v) {
      ownDevice = v ? String(v) : null;
    },
  };

  // A device picked for one store is not registered for another.
  function setStore(n) {
    if (toId(sget(STORE_KEY), DEFAULT_STORE) !== n) sdel(DEV_KEY);
    sset(STORE_KEY, String(n));
  }

  // What one account resolved never serves the next one.
  function dropStore() {
    for (const k of [STORE_KEY, TENANT_KEY, DEV_KEY]) sdel(k);
  }

  // ---- helpers -------------------------------------------------------------------------------------------

  // A store or tenant id goes into query strings, so only a plain non-negative safe integer is taken.
  function toId(v, fallback) {
    let n = NaN;
    if (typeof v === 'number') n = v;
    else if (typeof v === 'string' && /^\d+$/.test(v.trim())) n = Number(v.trim());
    return Number.isSafeInteger(n) && n >= 0 ? n : fallback;
  }

  function log(msg, kind) {
    const f = Cloud.onLog;
    if (typeof f !== 'function') return;
    try {
      if (kind === undefined) f(msg);
      else f(msg, kind);
    } catch (e) {
      /* a page's log must not break the client */
    }
  }

  function authChanged() {
    const f = Cloud.onAuthChange;
    if (typeof f !== 'function') return;
    try {
      f();
    } catch (e) {
      console.error('[cloud] onAuthChange', errText(e));
    }
  }

  function native(cmd, args) {
    if (typeof inv !== 'function') return Promise.reject(new Error('no invoke'));
    return inv(cmd, args);
  }

  function pad2(n) {
    return (n < 10 ? '0' : '') + n;
  }

  function nowStr() {
    const d = new Date();
    return (
      d.getFullYear() +
      '/' +
      (d.getMonth() + 1) +
      '/' +
      d.getDate() +
      ' ' +
      pad2(d.getHours()) +
      ':' +
      pad2(d.getMinutes()) +
      ':' +
      pad2(d.getSeconds())
    );
  }

  function money(a) {
    const n = Number(a);
    return '¥' + (Number.isFinite(n) ? n : 0).toFixed(2);
  }

  // ---- HTTP ----------------------------------------------------------------------------------------------

  // One request with its reply text, given up after ms (a hung line must not hold a page's buttons).
  function send(url, init, ms) {
    const ctl = typeof AbortController === 'function' ? new AbortController() : null;
    let timer = 0;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => {
        if (ctl) ctl.abort();
        reject(new Error('云端 ' + Math.round(ms / 1000) + ' 秒没有回应'));
      }, ms);
    });
    const work = (async () => {
      const r = await fetch(url, ctl ? Object.assign({}, init, { signal: ctl.signal }) : init);
      const text = await r.text();
      return { ok: r.ok, status: r.status, statusText: r.statusText, text };
    })();
    work.catch(() => {
      /* given up on */
    });
    return Promise.race([work, late]).finally(() => clearTimeout(timer));
  }

  async function getJson(path, bearer) {
    const r = await send(
      CLOUD.base + path,
      {
        method: 'GET',
        headers: { apikey: CLOUD.key, Authorization: 'Bearer ' + bearer, Accept: 'application/json' },
      },
      READ_MS,
    );
    if (!r.ok) {
      const err = new Error(r.status + ' ' + r.statusText);
      err.status = r.status;
      throw err;
    }
    return JSON.parse(r.text);
  }

  function api(path) {
    return getJson(path, CLOUD.key);
  }

  function apiWithToken(path, token) {
    return getJson(path, token);
  }

  async function patchRow(path, body, token) {
    const r = await send(
      CLOUD.base + path,
      {
        method: 'PATCH',
        headers: {
          apikey: CLOUD.key,
          Authorization: 'Bearer ' + token,
          'Content-Type': 'application/json',
          Prefer: 'return=representation',
        },
        body: JSON.stringify(body),
      },
      CALL_MS,
    );
    const text = r.text;
    if (!r.ok) throw new Error(r.status + ' ' + text.slice(0, 120));
    try {
      return JSON.parse(text);
    } catch (e) {
      return text;
    }
  }

  function replyMessage(j, text, status) {
    if (j && typeof j === 'object') {
      for (const k of ['error_description', 'msg', 'error', 'message']) {
        if (typeof j[k] === 'string' && j[k]) return j[k];
      }
    }
    return text ? text.slice(0, 120) : String(status);
  }

  async function authPost(path, payload, extra) {
    const headers = Object.assign({ apikey: CLOUD.key, 'Content-Type': 'application/json' }, extra || {});
    const r = await send(ROOT + path, { method: 'POST', headers, body: JSON.stringify(payload) }, CALL_MS);
    const text = r.text;
    let j;
    try {
      j = JSON.parse(text);
    } catch (e) {
      j = null;
    }
    if (!r.ok) {
      const err = new Error(replyMessage(j, text, r.status));
      err.status = r.status;
      throw err;
    }
    return j;
  }

  // ---- session -------------------------------------------------------------------------------------------

  function saveSession(s, label) {
    try {
      localStorage.setItem(TK_KEY, s.access_token);
      if (s.refresh_token) localStorage.setItem(RT_KEY, s.refresh_token);
      const life = (Number(s.expires_in) || 3600) - 120;
      localStorage.setItem(EXP_KEY, String(Date.now() + life * 1000));
      if (label) localStorage.setItem(MAIL_KEY, label);
      const u = s.user && typeof s.user === 'object' ? s.user : {};
      if (u.id && String(u.id) !== localStorage.getItem(UID_KEY)) dropStore();
      if (u.id) localStorage.setItem(UID_KEY, String(u.id));
      const meta = u.user_metadata && typeof u.user_metadata === 'object' ? u.user_metadata : {};
      const name = meta.nickname || meta.name || u.phone || label || u.email || '';
      if (name) localStorage.setItem(UNAME_KEY, String(name));
    } catch (e) {
      console.error('[cloud] 登录状态没存上：' + errText(e));
    }
  }

  function clearSession() {
    for (const k of [TK_KEY, RT_KEY, EXP_KEY, MAIL_KEY, UID_KEY, UNAME_KEY]) sdel(k);
    dropStore();
  }

  function validToken() {
    const at = sget(TK_KEY);
    const exp = Number(sget(EXP_KEY)) || 0;
    return at && Date.now() < exp ? at : null;
  }

  let refreshing = null;

  async function refresh(rt) {
    try {
      const s = await authPost('/auth/v1/token?grant_type=refresh_token', { refresh_token: rt });
      if (!s || typeof s.access_token !== 'string' || !s.access_token) throw new Error('登录回复无法读取');
      // Another page may have signed in anew while this reply was on its way; its session wins.
      if (sget(RT_KEY) !== rt) {
        const cur = validToken();
        if (cur) return cur;
      }
      saveSession(s, sget(MAIL_KEY) || undefined);
      authChanged();
      return s.access_token;
    } catch (e) {
      const refused = typeof e.status === 'number' && e.status >= 400 && e.status < 500;
      if (!refused) {
        // No answer from the grant (network, server trouble): the session stays for the next try.
        log('登录续期暂时失败，稍后再试：' + errText(e), 'warn');
        return null;
      }
      if (sget(RT_KEY) !== rt) return validToken(); // rotated meanwhile by another page
      log('登录已过期，请重新登录：' + errText(e), 'err');
      clearSession();
      authChanged();
      return null;
    }
  }

  async function ensureToken() {
    const at = validToken();
    if (at) return at;
    const rt = sget(RT_KEY);
    if (!rt) return null;
    if (!refreshing)
      refreshing = refresh(rt).finally(() => {
        refreshing = null;
      });
    return refreshing;
  }

  async function bootSession() {
    if (validToken()) return true;
    if (!sget(RT_KEY)) return false;
    return !!(await ensureToken());
  }

  // ---- sign-in -------------------------------------------------------------------------------------------

  async function attempt(password, key, value) {
    try {
      const body = { password };
      body[key] = value;
      const s = await authPost('/auth/v1/token?grant_type=password', body);
      return s && typeof s.access_token === 'string' && s.access_token ? s : null;
    } catch (e) {
      return null;
    }
  }

  async function login(account, password) {
    const acct = String(account == null ? '' : account).trim();
    const pwd = password == null ? '' : String(password);
    if (!acct) throw new Error('请输入商家账号');
    if (!pwd) throw new Error('请输入密码');
    let tries;
    let fail;
    if (MOBILE.test(acct)) {
      tries = [
        ['phone', acct],
        ['email', acct + LEGACY_MAIL_SUFFIX],
        ['email', acct + PLATFORM_MAIL_SUFFIX],
      ];
      fail = '手机号或密码不对';
    } else if (acct.indexOf('@') > 0) {
      tries = [['email', acct]];
      fail = '邮箱或密码不对';
    } else {
      tries = [
        ['email', acct + LEGACY_MAIL_SUFFIX],
        ['email', acct + PLATFORM_MAIL_SUFFIX],
      ];
      fail = '账号或密码不对';
    }
    for (const [k, v] of tries) {
      const s = await attempt(pwd, k, v);
      if (s) return s;
    }
    throw new Error(fail);
  }

  async function signIn(account, password) {
    const s = await login(account, password);
    if (!(s.user && s.user.id)) dropStore(); // nobody to tell apart: nothing is kept
    saveSession(s, String(account).trim());
    await resolveStore(s);
    authChanged();
    return s;
  }

  // The tenant row of the session's phone (null: no phone, or no row); a failed read throws.
  async function lookupStore(s) {
    const u = s && s.user && typeof s.user === 'object' ? s.user : {};
    let phone = u.phone ? String(u.phone) : '';
    if (!phone && typeof u.email === 'string') {
      const m = /^1[3-9]\d{9}/.exec(u.email);
      if (m) phone = m[0];
    }
    if (!phone) {
      const mail = sget(MAIL_KEY);
      if (mail && MOBILE.test(mail)) phone = mail;
    }
    if (!phone) return null;
    const rows = await api(
      '/tenant?select=id,merchant_name,default_store_id&contact_phone=eq.' +
        encodeURIComponent(phone) +
        '&limit=1',
    );
    const row = Array.isArray(rows) ? rows[0] : null;
    if (!row || typeof row !== 'object') return null;
    const tenant = toId(row.id, null);
    if (tenant !== null) sset(TENANT_KEY, String(tenant));
    const store = toId(row.default_store_id, null);
    if (store !== null) setStore(store);
    return row;
  }

  async function resolveStore(s) {
    try {
      return await lookupStore(s);
    } catch (e) {
      log('门店信息没取到，沿用本机设置：' + errText(e), 'warn');
      return null;
    }
  }

  // Before a call that names the store: a signed-in account whose store was dropped (a change of
  // account, or a lookup that failed) looks it up again. Throws when the lookup fails.
  async function ensureStore() {
    if (sget(STORE_KEY) !== null || !(sget(TK_KEY) || sget(RT_KEY))) return;
    await lookupStore({ user: { email: sget(MAIL_KEY) || '' } });
  }

  // ---- single sign-on ------------------------------------------------------------------------------------

  function prettyAcct(user, fallback) {
    const u = user && typeof user === 'object' ? user : {};
    let t = '';
    if (u.phone) {
      t = String(u.phone);
    } else if (u.email) {
      t = String(u.email);
      const low = t.toLowerCase();
      for (const suf of [MERCHANT_MAIL_SUFFIX, LEGACY_MAIL_SUFFIX, PLATFORM_MAIL_SUFFIX]) {
        if (suf && low.endsWith(suf.toLowerCase())) {
          t = t.split('@')[0];
          break;
        }
      }
    }
    return t || fallback || '';
  }

  function sessionShaped(s) {
    if (!s || typeof s !== 'object') return false;
    if (typeof s.access_token !== 'string' || !s.access_token) return false;
    if (s.refresh_token != null && typeof s.refresh_token !== 'string') return false;
    if (s.expires_at != null && !Number.isFinite(s.expires_at)) return false;
    if (s.user != null) {
      if (typeof s.user !== 'object') return false;
      if (s.user.id != null && typeof s.user.id !== 'string') return false;
    }
    return true;
  }

  function adoptRemoteSession(s) {
    if (!s || !s.access_token) return false;
    let life = 3600;
    if (s.expires_at) life = Math.max(60, Math.round(Number(s.expires_at) - Math.floor(Date.now() / 1000)));
    const user = s.user && typeof s.user === 'object' ? s.user : null;
    if (!(user && user.id)) dropStore();
    // A stored refresh token belongs to the stored user; keeping it for someone else would later refresh
    // back into the other account.
    if (!s.refresh_token && !(user && user.id && String(user.id) === sget(UID_KEY))) sdel(RT_KEY);
    saveSession(
      { access_token: s.access_token, refresh_token: s.refresh_token || '', expires_in: life, user },
      prettyAcct(user),
    );
    return true;
  }

  function ssoPull(timeout) {
    const ms = Number(timeout) > 0 ? Number(timeout) : 12000;
    return new Promise((resolve) => {
      if (!document.body) {
        resolve(false);
        return;
      }
      let frame = null;
      let timer = null;
      let done = false;
      function end(ok) {
        if (done) return;
        done = true;
        window.removeEventListener('message', onMsg);
        clearTimeout(timer);
        if (frame && frame.parentNode) frame.parentNode.removeChild(frame);
        resolve(ok);
      }
      function onMsg(e) {
        if (SSO_ORIGINS.indexOf(e.origin) < 0) return;
        if (!frame || e.source !== frame.contentWindow) return;
        const d = e.data;
        if (!d || typeof d !== 'object' || d.__tillvane_sso !== 1) return;
        let ok;
        // The site's own answer: without a usable session it means "not signed in there".
        try {
          ok = sessionShaped(d.session) && adoptRemoteSession(d.session);
        } catch (err) {
          ok = false;
        }
        if (!ok) {
          end(false);
          return;
        }
        log('已从网页后台同步登录');
        // The taken-over account's own store, before anyone downloads or uploads with it.
        window.removeEventListener('message', onMsg);
        clearTimeout(timer);
        resolveStore(d.session).then(() => end(true));
      }
      window.addEventListener('message', onMsg);
      timer = setTimeout(() => end(false), ms);
      try {
        frame = document.createElement('iframe');
        frame.src = SSO_URL;
        frame.setAttribute('aria-hidden', 'true');
        frame.setAttribute('tabindex', '-1');
        frame.style.cssText =
          'position:fixed;left:-10000px;top:-10000px;width:320px;height:200px;' +
          'border:0;opacity:0;pointer-events:none;';
        frame.addEventListener('error', () => end(false));
        document.body.appendChild(frame);
      } catch (e) {
        end(false);
      }
    });
  }

  async function ensureAnySession(timeout) {
    try {
      if (await bootSession()) return true;
      return await ssoPull(Number(timeout) > 0 ? Number(timeout) : 12000);
    } catch (e) {
      return false;
    }
  }

  // ---- device and upload ---------------------------------------------------------------------------------

  function signedUid() {
    return sget(UID_KEY) || 'guest';
  }

  function ownsDb(acc, uid) {
    if (!acc || typeof acc !== 'object') return false;
    if (uid === 'guest') return acc.is_guest === true;
    return acc.is_guest !== true && String(acc.uid) === uid;
  }

  async function ensureDevice(token) {
    if (CLOUD.deviceNo) return CLOUD.deviceNo;
    let local;
    try {
      const d = await native('device_no', {});
      local = typeof d === 'string' ? d : '';
    } catch (e) {
      local = '';
    }
    let list = [];
    try {
      const rows = await apiWithToken(
        '/pos_device?select=device_no,status&store_id=eq.' + CLOUD.storeId + '&status=eq.active',
        token,
      );
      if (Array.isArray(rows)) list = rows;
    } catch (e) {
      list = [];
    }
    const nos = list.map((r) => (r && typeof r.device_no === 'string' ? r.device_no : '')).filter(Boolean);
    let pick = local;
    if (!(local && nos.indexOf(local) >= 0) && nos.length) pick = nos[0];
    if (pick) sset(DEV_KEY, pick);
    return pick;
  }

  function emptyToNull(v) {
    return v == null || v === '' ? null : v;
  }

  function toRemote(o) {
    let lines = [];
    try {
      const parsed = o.items_json ? JSON.parse(o.items_json) : [];
      if (Array.isArray(parsed)) lines = parsed;
    } catch (e) {
      lines = [];
    }
    return {
      client_order_no: o.client_no,
      store_id: Number(CLOUD.storeId),
      items: lines.map((l) => {
        const x = l && typeof l === 'object' ? l : {};
        return { goods_id: x.id, name: x.name, qty: x.qty, price: x.price };
      }),
      item_count: o.item_count,
      total_amount: o.total,
      discount_amount: o.discount,
      payable_amount: o.payable,
      paid_amount: o.paid,
      pay_method: o.pay_method,
      member_id: emptyToNull(o.member_id),
      member_name: emptyToNull(o.member_name),
      balance_after: o.balance_after == null ? null : o.balance_after,
      operator: null,
      device_no: CLOUD.deviceNo || null,
      remark: null,
      created_at: o.created_at,
      source: 'client',
    };
  }

  async function uploadOne(token, dev, order) {
    const r = await send(
      ROOT + '/functions/v1/orders-batch',
      {
        method: 'POST',
        headers: { apikey: CLOUD.key, Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ device_no: dev, orders: [toRemote(order)] }),
      },
      CALL_MS,
    );
    if (r.ok) return;
    const text = r.text;
    let j;
    try {
      j = JSON.parse(text);
    } catch (e) {
      j = null;
    }
    let why = text;
    if (j && typeof j === 'object') {
      for (const k of ['error', 'message', 'msg']) {
        if (typeof j[k] === 'string' && j[k]) {
          why = j[k];
          break;
        }
      }
    }
    const err = new Error(r.status + ' ' + (why || r.statusText));
    err.status = r.status;
    throw err;
  }

  async function flushOrders(retry) {
    const token = await ensureToken();
    if (!token) {
      log('未登录，本次跳过订单补传', 'warn');
      return 0;
    }
    const uid = signedUid();
    let acc;
    try {
      acc = await native('account_info', {});
    } catch (e) {
      log('读取待传订单失败：' + errText(e), 'err');
      return 0;
    }
    // Orders go up only from the database of the account that is signed in.
    if (!ownsDb(acc, uid)) {
      log('本机库还不是当前登录账号的，本次跳过订单补传', 'warn');
      return 0;
    }
    try {
      await ensureStore();
    } catch (e) {
      log('门店信息没取到，本次跳过订单补传：' + errText(e), 'warn');
      return 0;
    }
    const dev = await ensureDevice(token);
    if (!dev) {
      log('本机没有设备号，无法补传', 'err');
      return 0;
    }
    let orders;
    try {
      const rows = await native('list_orders', { limit: 200, onlyPending: true });
      orders = Array.isArray(rows) ? rows : [];
    } catch (e) {
      log('读取待传订单失败：' + errText(e), 'err');
      return 0;
    }
    let skipped = 0;
    if (!retry) {
      const fresh = orders.filter((o) => !(o && o.sync_error));
      skipped = orders.length - fresh.length;
      orders = fresh;
    }
    if (!orders.length) {
      log(skipped ? '没有新订单，' + skipped + ' 笔此前失败的单可点「重试失败」' : '没有待补传订单', 'info');
      return 0;
    }
    log('待补传 ' + orders.length + ' 笔，开始上传（设备 ' + dev + '）', 'info');
    let done = 0;
    let failed = 0;
    let row = 0;
    for (let i = 0; i < orders.length; i++) {
      const o = orders[i];
      if (signedUid() !== uid) {
        log('登录账号已变，本次停止补传', 'warn');
        break;
      }
      try {
        await uploadOne(token, dev, o);
        await native('mark_synced', { clientNo: o.client_no, ok: true, err: null });
        done++;
        row = 0;
        continue;
      } catch (e) {
        if (e && e.status === 401) {
          // The cloud no longer takes this sign-in; the order itself is fine and stays pending.
          log('登录已失效，本次停止补传，请重新登录', 'err');
          break;
        }
        let msg = errText(e).slice(0, 160);
        if ((e && e.status === 403) || /device not registered/i.test(msg)) {
          msg = '设备 ' + dev + ' 未在后台登记，请联系管理员登记收银设备';
        }
        try {
          await native('mark_synced', { clientNo: o.client_no, ok: false, err: msg });
        } catch (e2) {
          /* kept */
        }
        failed++;
        row++;
        log('第 ' + (i + 1) + ' 笔失败：' + msg, 'err');
      }
      if (row >= 3) {
        log('连续失败 3 笔，本次停止补传', 'err');
        break;
      }
    }
    log('补传完成：成功 ' + done + ' 笔，失败 ' + failed + ' 笔', done > 0 ? 'ok' : 'err');
    return done;
  }

  // ---- reminders -----------------------------------------------------------------------------------------

  async function pullReminders() {
    const token = await ensureToken();
    if (!token) return [];
    let rows;
    try {
      await ensureStore();
      let path =
        '/reminder?select=*&status=eq.0&remind_time=lte.' +
        encodeURIComponent(new Date().toISOString()) +
        '&order=remind_time.asc&limit=200';
      if (CLOUD.storeId !== 0) path += '&store_id=eq.' + CLOUD.storeId;
      rows = await apiWithToken(path, token);
    } catch (e) {
      log('提醒没取到：' + errText(e), 'warn');
      return [];
    }
    if (!Array.isArray(rows)) return [];
    if (CLOUD.tenantId !== 0) rows = rows.filter((r) => r && Number(r.tenant_id) === CLOUD.tenantId);
    return rows.slice(0, 200);
  }

  function remindOf(t) {
    const n = Number(t);
    return Object.prototype.hasOwnProperty.call(REMIND, n) ? REMIND[n] : REMIND_OTHER;
  }

  // ---- exports -------------------------------------------------------------------------------------------

  const ops = {
    api,
    apiWithToken,
    patchRow,
    authPost,
    saveSession,
    clearSession,
    login,
    signIn,
    resolveStore,
    ensureStore,
    ensureToken,
    bootSession,
    ensureDevice,
    toRemote,
    flushOrders,
    pullReminders,
    ssoPull,
    ensureAnySession,
    adoptRemoteSession,
    prettyAcct,
    remindOf,
  };
  for (const k of Object.keys(ops)) {
    window[k] = ops[k];
    Cloud[k] = ops[k];
  }
  Cloud.CLOUD = CLOUD;
  Cloud.REMIND = REMIND;
  Object.assign(window, {
    CLOUD,
    REMIND,
    CAT,
    money,
    nowStr,
    TK_KEY,
    RT_KEY,
    EXP_KEY,
    MAIL_KEY,
    UID_KEY,
    UNAME_KEY,
  });
})();
