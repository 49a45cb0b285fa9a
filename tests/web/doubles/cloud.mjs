// Stand-in for the shop's cloud back end on 127.0.0.1 (node:http only): the password and refresh-token
// grants with rotation, REST tables with select / eq. / lte. / order / limit / offset, anonymous against user
// authorisation, the orders-batch function that records each client_order_no once, CORS preflights, and
// scripted failures. Every request is logged with its raw query and body.
//
//   const cloud = await startCloud({ key, port }); // key: the anonymous key the pages carry; port: 0 = any
//   cloud.url / cloud.base                        // root, and root + '/rest/v1'
//   cloud.addUser({ id, phone, email, password, user_metadata })
//   cloud.session(uid, { expires_in })            // a fresh session as the password grant answers it
//   cloud.seed(table, rows) / cloud.rows(table)   // replace / read a table
//   cloud.fail(match, spec | [spec | null, ...]) // match: { method, path (string or RegExp), query (RegExp) }
//                                                // spec: { status, body, statusText, hang, reset, nonJson, delay }
//                                                // (delay alone: answer normally, that many ms late)
//   cloud.expireTokens()                          // every access token given so far answers 401
//   cloud.whose(accessToken)                      // the uid it was given to, or null
//   cloud.paging('ok' | 'refuse' | 'ignore')      // offset: honoured, refused with a 400, or ignored
//   cloud.requests() / cloud.clearRequests()      // [{ method, path, query, url, headers, body, json }]
//   cloud.orders()                                // [{ client_order_no, device_no, order }] recorded once each
//   cloud.reset() / await cloud.close()
//
// The same controls are reachable over HTTP for another process: POST /__control with
// { op: 'seed' | 'addUser' | 'session' | 'fail' | 'reset' | 'expireTokens' | 'paging', ... }, GET /__control/requests,
// GET /__control/orders.

import http from 'node:http';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const SCHEMA = {
  tenant: ['id', 'merchant_name', 'default_store_id', 'contact_phone'],
  store: ['id', 'tenant_id', 'name'],
  goods: [
    'id',
    'store_id',
    'name',
    'barcode',
    'sale_price',
    'member_price',
    'cost_price',
    'stock_quantity',
    'unit',
    'spec',
    'category_id',
    'is_service',
    'main_image',
    'status',
  ],
  service_item: ['id', 'store_id', 'name', 'category', 'duration', 'price', 'member_price', 'status'],
  profiles: ['id', 'nickname', 'phone', 'points', 'level', 'avatar_url'],
  pos_device: ['id', 'store_id', 'device_no', 'status'],
  reminder: [
    'id',
    'store_id',
    'tenant_id',
    'remind_type',
    'title',
    'content',
    'target_name',
    'remind_time',
    'status',
  ],
};
// Tables the anonymous key may read; the others need a signed-in user.
const ANON_READ = new Set(['tenant', 'goods', 'service_item', 'profiles']);

function settingsKey() {
  const file = fileURLToPath(new URL('../../../config/settings.json', import.meta.url));
  return JSON.parse(readFileSync(file, 'utf8')).CLOUD_KEY;
}

function token(prefix) {
  return prefix + '.' + randomBytes(18).toString('base64url');
}

function cmp(a, b) {
  const na = Number(a);
  const nb = Number(b);
  if (a !== null && b !== null && a !== '' && b !== '' && Number.isFinite(na) && Number.isFinite(nb)) {
    return na - nb;
  }
  const sa = String(a);
  const sb = String(b);
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

export async function startCloud(opts = {}) {
  const key = opts.key || settingsKey();
  let users = [];
  let tables = {};
  let failures = [];
  let log = [];
  let recorded = new Map();
  let access = new Map(); // access token -> uid
  let refresh = new Map(); // refresh token -> uid, deleted once used
  let paging = 'ok';
  const hanging = new Set();

  function reset() {
    users = [];
    tables = Object.fromEntries(Object.keys(SCHEMA).map((t) => [t, []]));
    failures = [];
    log = [];
    recorded = new Map();
    access = new Map();
    refresh = new Map();
    paging = 'ok';
  }
  reset();

  function userJson(u) {
    return { id: u.id, phone: u.phone || '', email: u.email || '', user_metadata: u.user_metadata || {} };
  }

  function session(uid, o = {}) {
    const u = users.find((x) => x.id === uid);
    if (!u) throw new Error('no such user ' + uid);
    const expiresIn = o.expires_in ?? 3600;
    const at = token('at');
    const rt = token('rt');
    access.set(at, uid);
    refresh.set(rt, uid);
    return {
      access_token: at,
      token_type: 'bearer',
      expires_in: expiresIn,
      expires_at: Math.floor(Date.now() / 1000) + expiresIn,
      refresh_token: rt,
      user: userJson(u),
    };
  }

  function addUser(u) {
    users.push({ ...u });
    return userJson(u);
  }

  function fail(match, spec) {
    const rule = {
      match,
      seq: Array.isArray(spec) ? [...spec] : null,
      spec: Array.isArray(spec) ? null : spec,
    };
    failures.push(rule);
    return () => {
      failures = failures.filter((r) => r !== rule);
    };
  }

  function scripted(req, path, query) {
    for (const r of failures) {
      const m = r.match || {};
      if (m.method && m.method !== req.method) continue;
      if (m.path instanceof RegExp ? !m.path.test(path) : m.path && m.path !== path) continue;
      if (m.query && !m.query.test(query)) continue;
      if (r.seq) {
        if (!r.seq.length) continue;
        const s = r.seq.shift();
        if (s === null) return null;
        return s;
      }
      return r.spec;
    }
    return null;
  }

  function cors(req, res) {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin || '*');
    res.setHeader('Vary', 'Origin');
  }

  function send(res, status, value, statusText) {
    const body = value === undefined ? '' : JSON.stringify(value);
    res.writeHead(status, statusText, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(body);
  }

  function bearer(req) {
    const h = req.headers.authorization || '';
    return h.startsWith('Bearer ') ? h.slice(7) : null;
  }

  // 'anon', a uid, or null when the Authorization header names neither.
  function caller(req) {
    const b = bearer(req);
    if (b === null) return null;
    if (b === key) return 'anon';
    return access.get(b) ?? null;
  }

  function grant(res, q, body) {
    const type = q.get('grant_type');
    const refuse = (d) => send(res, 400, { error: 'invalid_grant', error_description: d });
    if (type === 'password') {
      if (!body || typeof body.password !== 'string') return refuse('missing password');
      const u = users.find(
        (x) =>
          x.password === body.password &&
          ((body.phone !== undefined && x.phone === body.phone) ||
            (body.email !== undefined && x.email === body.email)),
      );
      if (!u) return refuse('Invalid login credentials');
      return send(res, 200, session(u.id));
    }
    if (type === 'refresh_token') {
      const rt = body && body.refresh_token;
      const uid = typeof rt === 'string' ? refresh.get(rt) : undefined;
      if (!uid) return refuse('Invalid Refresh Token: Already Used');
      refresh.delete(rt);
      return send(res, 200, session(uid));
    }
    return send(res, 400, { error: 'unsupported_grant_type', error_description: 'unsupported grant type' });
  }

  function filterRows(table, q) {
    let rows = tables[table].slice();
    for (const [k, v] of q) {
      if (k === 'select' || k === 'order' || k === 'limit' || k === 'offset') continue;
      if (!SCHEMA[table].includes(k)) throw [400, { message: `column ${table}.${k} does not exist` }];
      const dot = v.indexOf('.');
      const op = v.slice(0, dot);
      const val = v.slice(dot + 1);
      const test = {
        eq: (c) => c === 0,
        lte: (c) => c <= 0,
        lt: (c) => c < 0,
        gte: (c) => c >= 0,
        gt: (c) => c > 0,
      }[op];
      if (dot < 0 || !test) throw [400, { message: `unsupported filter ${v}` }];
      rows = rows.filter((r) => r[k] !== undefined && r[k] !== null && test(cmp(r[k], val)));
    }
    const order = q.get('order');
    if (order) {
      const [col, dir] = order.split('.');
      if (!SCHEMA[table].includes(col)) throw [400, { message: `column ${table}.${col} does not exist` }];
      rows.sort((a, b) => (dir === 'desc' ? -1 : 1) * cmp(a[col], b[col]));
    }
    if (q.has('offset')) {
      if (paging === 'refuse') throw [400, { message: 'offset is not supported' }];
      if (paging === 'ok') rows = rows.slice(Number(q.get('offset')));
    }
    if (q.has('limit')) rows = rows.slice(0, Number(q.get('limit')));
    return rows;
  }

  function rest(req, res, table, q, body) {
    if (!SCHEMA[table]) return send(res, 404, { message: `relation public.${table} does not exist` });
    const who = caller(req);
    if (who === null) return send(res, 401, { message: 'JWT expired' });
    if (req.method === 'GET') {
      if (who === 'anon' && !ANON_READ.has(table)) return send(res, 401, { message: 'permission denied' });
      const sel = (q.get('select') || '*').split(',');
      for (const c of sel) {
        if (c !== '*' && !SCHEMA[table].includes(c)) {
          return send(res, 400, { message: `column ${table}.${c} does not exist` });
        }
      }
      const cols = sel.includes('*') ? SCHEMA[table] : sel;
      const rows = filterRows(table, q);
      return send(
        res,
        200,
        rows.map((r) => Object.fromEntries(cols.map((c) => [c, r[c] ?? null]))),
      );
    }
    if (req.method === 'PATCH') {
      if (who === 'anon') return send(res, 401, { message: 'permission denied' });
      if (!body || typeof body !== 'object') return send(res, 400, { message: 'body must be an object' });
      const rows = filterRows(table, q);
      for (const r of rows) Object.assign(r, body);
      const rep = /return=representation/.test(req.headers.prefer || '');
      return rep ? send(res, 200, rows) : send(res, 204);
    }
    return send(res, 405, { message: 'method not allowed' });
  }

  function ordersBatch(req, res, body) {
    const who = caller(req);
    if (who === null || who === 'anon') return send(res, 401, { error: 'unauthorized' });
    if (!body || typeof body.device_no !== 'string' || !Array.isArray(body.orders)) {
      return send(res, 400, { error: 'device_no and orders are required' });
    }
    let inserted = 0;
    let duplicates = 0;
    for (const o of body.orders) {
      const registered = tables.pos_device.some(
        (d) =>
          d.device_no === body.device_no &&
          d.status === 'active' &&
          Number(d.store_id) === Number(o && o.store_id),
      );
      if (!registered) return send(res, 403, { error: 'device not registered' });
      if (!o || typeof o.client_order_no !== 'string')
        return send(res, 400, { error: 'client_order_no required' });
      if (recorded.has(o.client_order_no)) {
        duplicates++;
        continue;
      }
      recorded.set(o.client_order_no, {
        client_order_no: o.client_order_no,
        device_no: body.device_no,
        order: o,
      });
      inserted++;
    }
    return send(res, 200, { ok: true, inserted, duplicates });
  }

  function control(req, res, path, body) {
    if (req.method === 'GET' && path === '/__control/requests') return send(res, 200, log);
    if (req.method === 'GET' && path === '/__control/orders') return send(res, 200, [...recorded.values()]);
    if (req.method !== 'POST' || path !== '/__control' || !body)
      return send(res, 404, { message: 'no such control' });
    try {
      switch (body.op) {
        case 'seed':
          api.seed(body.table, body.rows);
          return send(res, 200, { ok: true });
        case 'addUser':
          return send(res, 200, addUser(body.user));
        case 'session':
          return send(res, 200, session(body.uid, body));
        case 'fail':
          fail({ ...body.match, path: body.match && body.match.path }, body.spec);
          return send(res, 200, { ok: true });
        case 'expireTokens':
          api.expireTokens();
          return send(res, 200, { ok: true });
        case 'paging':
          api.paging(body.mode);
          return send(res, 200, { ok: true });
        case 'reset':
          reset();
          return send(res, 200, { ok: true });
        default:
          return send(res, 400, { message: 'unknown op' });
      }
    } catch (e) {
      return send(res, 400, { message: String((e && e.message) || e) });
    }
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const u = new URL(req.url, 'http://x');
      const path = u.pathname;
      const query = u.search.slice(1);
      const raw = Buffer.concat(chunks).toString('utf8');
      let json;
      try {
        json = raw ? JSON.parse(raw) : undefined;
      } catch {
        json = undefined;
      }
      if (path.startsWith('/__control')) return control(req, res, path, json);
      log.push({
        method: req.method,
        path,
        query,
        url: req.url,
        headers: { ...req.headers },
        body: raw,
        json,
      });
      cors(req, res);
      if (req.method === 'OPTIONS') {
        res.writeHead(204, {
          'Access-Control-Allow-Methods': 'GET, POST, PATCH, OPTIONS',
          'Access-Control-Allow-Headers':
            req.headers['access-control-request-headers'] ||
            'apikey, authorization, content-type, prefer, accept',
          'Access-Control-Max-Age': '0',
        });
        return res.end();
      }
      const s = scripted(req, path, query);
      if (s && s.delay) {
        const { delay, ...then } = s;
        setTimeout(() => respond(req, res, u, path, json, Object.keys(then).length ? then : null), delay);
        return;
      }
      respond(req, res, u, path, json, s);
    });
  });

  function respond(req, res, u, path, json, s) {
    if (s) {
      if (s.hang) {
        hanging.add(res);
        res.on('close', () => hanging.delete(res));
        return;
      }
      if (s.reset) {
        req.socket.destroy();
        return;
      }
      if (s.nonJson) {
        res.writeHead(s.status || 200, { 'Content-Type': 'text/html' });
        return res.end(s.body ?? '<html><body>gateway</body></html>');
      }
      return send(res, s.status || 500, s.body ?? { message: 'scripted failure' }, s.statusText);
    }
    if (req.headers.apikey !== key) return send(res, 401, { message: 'Invalid API key' });
    const q = u.searchParams;
    try {
      if (req.method === 'POST' && path === '/auth/v1/token') return grant(res, q, json);
      if (req.method === 'POST' && path === '/functions/v1/orders-batch') return ordersBatch(req, res, json);
      if (path.startsWith('/rest/v1/')) return rest(req, res, path.slice('/rest/v1/'.length), q, json);
    } catch (e) {
      if (Array.isArray(e)) return send(res, e[0], e[1]);
      return send(res, 500, { message: String((e && e.message) || e) });
    }
    return send(res, 404, { message: 'not found' });
  }

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port || 0, '127.0.0.1', resolve);
  });
  const url = `http://127.0.0.1:${server.address().port}`;

  const api = {
    url,
    base: url + '/rest/v1',
    key,
    addUser,
    session,
    seed(table, rows) {
      if (!SCHEMA[table]) throw new Error('no such table ' + table);
      tables[table] = rows.map((r) => ({ ...r }));
    },
    rows: (table) => tables[table].map((r) => ({ ...r })),
    fail,
    clearFailures() {
      failures = [];
    },
    expireTokens() {
      access = new Map();
    },
    whose: (accessToken) => access.get(accessToken) ?? null,
    paging(mode) {
      paging = mode || 'ok';
    },
    requests: () => log.slice(),
    clearRequests() {
      log = [];
    },
    orders: () => [...recorded.values()],
    reset,
    async close() {
      for (const r of hanging) r.destroy();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
  return api;
}
