// The browser-test environment: ui/ served on 127.0.0.1 with its settings written in, the admin-site
// and cloud doubles, one headless Debian chromium, and a native side per browser context.
import http from 'node:http';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { REPO, attachNative } from './native.mjs';
import { startAdmin } from './admin.mjs';

// The app's files, as the program's configuration lists them for the embed step.
export const UI_FILES = (() => {
  const m = /kUiFiles = \{([^}]*)\}/.exec(readFileSync(path.join(REPO, 'src/main/app_config.h'), 'utf8'));
  if (!m) throw new Error('cannot find kUiFiles in src/main/app_config.h');
  return [...m[1].matchAll(/"([^"]+)"/g)].map((x) => x[1]);
})();

const CHROMIUM = process.env.TILLVANE_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  '--disable-quic',
  '--disable-dev-shm-usage',
];
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
};
const TEXT = new Set(['.html', '.css', '.js', '.json', '.svg']);

// The build's rules (tools/embed_assets.cpp): values are texts that cannot end a string literal,
// and every "@@NAME@@" names a setting.
export function checkSettings(settings) {
  for (const [k, v] of Object.entries(settings)) {
    if (typeof v !== 'string') throw new Error(`setting ${k} is not a text`);
    // eslint-disable-next-line no-control-regex -- control characters are what it refuses
    if (/[\x00-\x1f\x7f"'`\\<>]/.test(v))
      throw new Error(`setting ${k} holds a quote, backslash, <, > or control character`);
  }
  return settings;
}

export function readSettings(file = path.join(REPO, 'config/settings.json')) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

export function substitute(text, settings, where) {
  let out = '',
    at = 0;
  for (let open; (open = text.indexOf('@@', at)) !== -1;) {
    const close = text.indexOf('@@', open + 2);
    const name = close === -1 ? text.slice(open + 2, open + 42) : text.slice(open + 2, close);
    if (close === -1 || !Object.hasOwn(settings, name))
      throw new Error(`${where}: unknown setting @@${name}@@`);
    out += text.slice(at, open) + settings[name];
    at = close + 2;
  }
  return out + text.slice(at);
}

// Files of a folder, read and substituted once, keyed by "/relative/path".
function loadFolder(dir, settings, { only } = {}) {
  const files = new Map();
  if (!existsSync(dir)) return files;
  for (const name of readdirSync(dir, { recursive: true })) {
    const full = path.join(dir, name);
    if (!statSync(full).isFile() || name.split(path.sep).some((p) => p.startsWith('.'))) continue;
    if (only && !only.includes(name)) throw new Error(`${full}: not one of the app's files`);
    const ext = path.extname(name);
    let body = readFileSync(full);
    if (TEXT.has(ext)) body = Buffer.from(substitute(body.toString('utf8'), settings, full));
    files.set('/' + name.split(path.sep).join('/'), { body, type: TYPES[ext] || 'application/octet-stream' });
  }
  return files;
}

// The desktop shell's lookup: "/" is /index.html, then the path, + ".html", + "/index.html", at last /index.html.
export function lookup(files, pathname) {
  const p = pathname === '/' ? '/index.html' : pathname;
  for (const c of [p, p + '.html', p.replace(/\/$/, '') + '/index.html', '/index.html'])
    if (files.has(c)) return files.get(c);
  return null;
}

async function startAppServer({ uiDir, fixturesDir, settings }) {
  const ui = loadFolder(uiDir, settings, { only: UI_FILES });
  const fixtures = loadFolder(fixturesDir, settings);
  const log = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    let pathname = url.pathname;
    try {
      pathname = decodeURIComponent(pathname);
    } catch {
      /* keep it raw */
    }
    log.push({ method: req.method, path: pathname });
    const f = pathname.startsWith('/__test/') ? fixtures.get(pathname.slice(7)) : lookup(ui, pathname);
    if (!f) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': f.type, 'cache-control': 'no-store' });
    res.end(f.body);
  });
  await new Promise((r, j) => {
    server.once('error', j);
    server.listen(0, '127.0.0.1', r);
  });
  return { url: `http://127.0.0.1:${server.address().port}/`, server, requests: () => log.slice() };
}

// The cloud double, when its module exists: startCloud(opts) → its control object with origin and close().
async function startCloudDouble(opts) {
  const file = path.join(REPO, 'tests/web/doubles/cloud.mjs');
  if (!existsSync(file)) return null;
  const mod = await import(pathToFileURL(file).href);
  const start = mod.startCloud || mod.default;
  if (typeof start !== 'function') throw new Error(`${file} exports no startCloud`);
  return start(opts);
}

export async function startEnv(opts = {}) {
  const closers = [];
  const close = async () => {
    for (const c of closers.reverse()) await c().catch(() => {});
  };
  try {
    const admin = await startAdmin();
    closers.push(() => admin.close());
    const cloud = await startCloudDouble(opts.cloud || {});
    if (cloud) closers.push(() => cloud.close());
    const cloudOrigin = cloud ? cloud.origin || cloud.url : 'http://127.0.0.1:9';
    const settings = checkSettings({
      ...readSettings(),
      CLOUD_BASE: cloudOrigin.replace(/\/$/, '') + '/rest/v1',
      WEB_ADMIN_ORIGIN: admin.origin,
      PLATFORM_APP_ORIGIN: admin.secondOrigin,
      ...(opts.settings || {}),
    });
    const app = await startAppServer({
      uiDir: opts.uiDir || path.join(REPO, 'ui'),
      fixturesDir: path.join(REPO, 'tests/web/fixtures'),
      settings,
    });
    closers.push(
      () =>
        new Promise((r) => {
          app.server.closeAllConnections();
          app.server.close(r);
        }),
    );
    const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS, headless: true });
    closers.push(() => browser.close());
    const appOrigin = new URL(app.url).origin;
    const cmdhost = process.env.TILLVANE_CMDHOST || path.join(REPO, 'build/tillvane-cmdhost');

    return {
      appUrl: app.url,
      appOrigin,
      adminOrigin: admin.origin,
      admin: admin.control,
      cloud,
      settings,
      browser,
      appRequests: app.requests,
      async open(pagePath = 'index.html', o = {}) {
        const mode = o.native || 'double';
        if (!['double', 'real', 'none'].includes(mode)) throw new Error(`unknown native mode ${mode}`);
        const storage = Object.entries(o.storage || {}).map(([name, value]) => ({
          name,
          value: String(value),
        }));
        const context = await browser.newContext({
          viewport: o.viewport || { width: 1300, height: 800 },
          locale: 'zh-CN',
          storageState: {
            cookies: [],
            origins: storage.length ? [{ origin: appOrigin, localStorage: storage }] : [],
          },
        });
        const native =
          mode === 'none'
            ? null
            : await attachNative(context, { mode, appOrigin, replies: o.replies, delays: o.delays, cmdhost });
        if (native) closers.push(() => native.close());
        const page = await context.newPage();
        if (native) native.setPage(page);
        const errors = [],
          consoleLines = [];
        page.on('pageerror', (e) => errors.push(e.message));
        page.on('console', (m) =>
          consoleLines.push({ type: m.type(), text: m.text(), url: m.location().url }),
        );
        if (o.clock) await page.clock.install(o.clock === true ? {} : o.clock);
        if (pagePath !== null)
          await page.goto(new URL(pagePath.replace(/^\//, ''), app.url).href, {
            waitUntil: o.waitUntil || 'load',
          });
        return { page, context, native, errors, console: consoleLines };
      },
      close,
    };
  } catch (e) {
    await close();
    throw e;
  }
}
