// The web administration site's double: the pages the program frames, the single-sign-on page in
// its modes, and a hostile page that forges the program's cross-frame messages.
import http from 'node:http';

export const ADMIN_PATHS = ['/admin', '/admin/boss/3', '/admin/boss/5', '/admin/boss/7', '/admin/boss/24'];

export function demoSession(now = Date.now()) {
  return {
    access_token: 'site-access-token',
    refresh_token: 'site-refresh-token',
    expires_at: Math.floor(now / 1000) + 3600,
    user: { id: 'site-user-1', email: '13800001111@shop.example.invalid' },
  };
}

const html = (title, body, script = '') => `<!doctype html>
<html><head><meta charset="utf-8"><title>${title}</title></head>
<body>${body}<script>${script}</script></body></html>`;

// Reports what a page of this site saw back to the double, by a plain request.
const REPORT = `function report(what) { var i = new Image(); i.src = '/__report?what=' + encodeURIComponent(JSON.stringify(what)); }`;

function adminPage(p) {
  return html(
    `网页后台 ${p}`,
    `<h1 id="where">网页后台 ${p}</h1><p id="query"></p>`,
    `${REPORT}
document.getElementById('query').textContent = location.search;
window.addEventListener('message', function (e) {
  if (e.data && e.data.__tillvane_theme !== undefined) report({ theme: e.data.__tillvane_theme, origin: e.origin });
});`,
  );
}

function ssoPage(mode, session) {
  if (mode === 'hang') return html('sso', '<p>…</p>');
  const msg = mode === 'session' ? { __tillvane_sso: 1, session } : { __tillvane_sso: 1, session: null };
  return html('sso', '<p>sso</p>', `parent.postMessage(${JSON.stringify(msg)}, '*');`);
}

// Posts every forged message to its parent and the top, a few times over, and says whether it
// could reach the program's API object.
function hostilePage(session) {
  const forged = [
    { __nav: 'settings' },
    { __open: '/admin/boss/3' },
    { __logout: 1 },
    { __theme: 'dark' },
    { __rail: 1 },
    { __tillvane_sso: 1, session },
  ];
  return html(
    'hostile',
    '<p>hostile</p>',
    `${REPORT}
var seen = {};
['parent', 'top'].forEach(function (w) {
  try { seen[w] = typeof window[w].tillvane; } catch (e) { seen[w] = 'blocked'; }
  try { seen[w + 'Invoke'] = typeof window[w].__invoke; } catch (e) { seen[w + 'Invoke'] = 'blocked'; }
});
seen.self = typeof window.tillvane;
report({ reach: seen });
var forged = ${JSON.stringify(forged)}, rounds = 0;
function fire() {
  forged.forEach(function (m) { try { parent.postMessage(m, '*'); top.postMessage(m, '*'); } catch (e) {} });
  if (++rounds < 10) setTimeout(fire, 200);
}
fire();`,
  );
}

// Asks for the clipboard (write, then read), the location and the location's permission state, and
// reports the outcomes, to this site and to its parent.
function probePage() {
  return html(
    'probe',
    '<p>probe</p>',
    `${REPORT}
var out = { origin: location.origin }, left = 5;
function got(k, v) {
  out[k] = v;
  if (--left) return;
  report({ probe: out });
  try { parent.postMessage({ probe: out }, '*'); } catch (e) {}
}
function ask(k, p) { Promise.resolve().then(p).then(function () { got(k, 'ok'); }, function (e) { got(k, e && e.name || String(e)); }); }
ask('write', function () { return navigator.clipboard.writeText('tillvane'); });
ask('read', function () { return navigator.clipboard.readText(); });
if (navigator.geolocation) navigator.geolocation.getCurrentPosition(function () { got('geo', 'ok'); },
  function (e) { got('geo', 'error ' + e.code); }, { timeout: 5000 });
else got('geo', 'none');
// a click (a user's gesture) reads the clipboard once more
document.addEventListener('click', function () {
  ask2();
}, { once: true });
function ask2() {
  Promise.resolve().then(function () { return navigator.clipboard.readText(); }).then(function () { return 'ok'; },
    function (e) { return e && e.name || String(e); }).then(function (r) {
    // told only once the report has landed: the parent moves on at once
    var post = function () { try { parent.postMessage({ clicked: r }, '*'); } catch (e) {} };
    fetch('/__report?what=' + encodeURIComponent(JSON.stringify({ clicked: { origin: location.origin, read: r } })))
      .then(post, post);
  });
}
document.body.style.cssText = 'margin:0;min-height:100vh;cursor:pointer';
['geolocation', 'clipboard-read'].forEach(function (name) {
  Promise.resolve().then(function () { return navigator.permissions.query({ name: name }); })
    .then(function (s) { got(name, s.state); }, function (e) { got(name, e && e.name || String(e)); });
});`,
  );
}

export async function startAdmin({ host = '127.0.0.1', name = 'localhost', port = 0 } = {}) {
  const state = { sso: 'session', session: demoSession(), page: 'ok' };
  const log = [],
    reports = [],
    held = new Set();

  function handle(req, res) {
    const url = new URL(req.url, 'http://x');
    log.push({
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
    });
    const send = (status, type, body) => {
      res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(body);
    };
    if (url.pathname === '/__report') {
      try {
        reports.push(JSON.parse(url.searchParams.get('what')));
      } catch {
        /* ignore */
      }
      return send(204, 'text/plain', '');
    }
    if (url.pathname === '/__control/requests')
      return send(200, 'application/json', JSON.stringify(control.requests()));
    if (url.pathname === '/__control/reports') return send(200, 'application/json', JSON.stringify(reports));
    if (url.pathname === '/__control' && req.method === 'POST') {
      let body = '';
      req.on('data', (d) => {
        body += d;
      });
      req.on('end', () => {
        try {
          control.set(JSON.parse(body));
          send(200, 'application/json', JSON.stringify(state));
        } catch (e) {
          send(400, 'text/plain', String(e));
        }
      });
      return;
    }
    if (state.page === 'hang' && url.pathname !== '/sso-callback.html') {
      held.add(res);
      return;
    }
    if (state.page === 'error') return send(500, 'text/plain', 'site error');
    if (url.pathname === '/sso-callback.html')
      return send(200, 'text/html; charset=utf-8', ssoPage(state.sso, state.session));
    if (url.pathname === '/hostile.html')
      return send(200, 'text/html; charset=utf-8', hostilePage(state.session));
    if (url.pathname === '/probe.html') return send(200, 'text/html; charset=utf-8', probePage());
    if (ADMIN_PATHS.includes(url.pathname)) {
      const page = { hostile: () => hostilePage(state.session), probe: probePage }[state.page];
      return send(200, 'text/html; charset=utf-8', page ? page() : adminPage(url.pathname));
    }
    return send(404, 'text/html; charset=utf-8', html('404', '<p>not found</p>'));
  }

  const servers = [];
  async function listen(at) {
    const s = http.createServer(handle);
    await new Promise((r, j) => {
      s.once('error', j);
      s.listen(at, host, r);
    });
    servers.push(s);
    return `http://${name}:${s.address().port}`;
  }

  const control = {
    // sso: 'session' | 'none' (answers with no session) | 'hang' (never answers);
    // page: 'ok' | 'hang' | 'error' for every other page, or 'hostile' / 'probe' (the admin pages
    // are the hostile or the probe page); session: what 'session' hands over. Over HTTP: POST /__control with these,
    // GET /__control/requests and /__control/reports.
    set({ sso, session, page } = {}) {
      if (sso !== undefined) {
        if (!['session', 'none', 'hang'].includes(sso)) throw new Error(`unknown sso mode ${sso}`);
        state.sso = sso;
      }
      if (session !== undefined) state.session = session;
      if (page !== undefined) {
        if (!['ok', 'hang', 'error', 'hostile', 'probe'].includes(page))
          throw new Error(`unknown page mode ${page}`);
        state.page = page;
      }
    },
    requests: () => log.slice(),
    reports: () => reports.slice(),
  };

  const origin = await listen(port);
  const second = await listen(0);
  return {
    origin,
    secondOrigin: second,
    control,
    async close() {
      for (const r of held) r.destroy();
      await Promise.all(
        servers.map(
          (s) =>
            new Promise((r) => {
              s.closeAllConnections();
              s.close(r);
            }),
        ),
      );
    },
  };
}
