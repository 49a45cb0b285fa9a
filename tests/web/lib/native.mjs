// The native side of a browser context: the same window.tillvane object the desktop shell
// publishes (its page script is read from the shell's own source), answered here by a double or
// forwarded to the real store in tillvane-cmdhost.
import { spawn } from 'node:child_process';
import { readFileSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { defaultReplies } from './defaults.mjs';

export const REPO = path.resolve(import.meta.dirname, '../../..');
const BINDING = '__tillvaneNativeCall';

// The page-side API script of the real bridge, so pages meet exactly its promise and listener rules.
function pageApiScript() {
  const src = readFileSync(path.join(REPO, 'src/platform/linux/bridge_js.h'), 'utf8');
  const m = /kPageApiJs = R"JS\(([\s\S]*?)\)JS"/.exec(src);
  if (!m) throw new Error('cannot find the page API script in src/platform/linux/bridge_js.h');
  return m[1].replaceAll('@API@', 'tillvane');
}

// Runs in every frame before its scripts: only the top frame of the app origin keeps the binding
// and gets the API object; every other frame loses the binding at once.
function bridgeScript(appOrigin) {
  return `(function () {
  var call = window.${BINDING};
  try { delete window.${BINDING}; } catch (e) { window.${BINDING} = undefined; }
  if (window.top !== window || location.origin !== ${JSON.stringify(appOrigin)} || typeof call !== 'function') return;
  document.addEventListener('tillvane:call', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    if (!m || typeof m.cmd !== 'string' || typeof m.args !== 'string') return;
    call(m.cmd, m.args).then(function (r) {
      document.dispatchEvent(new CustomEvent('tillvane:reply', { detail: JSON.stringify(
        r.ok ? { id: m.id, ok: true, value: r.value } : { id: m.id, ok: false, error: r.error }) }));
    });
  });
  ${pageApiScript()}
})();`;
}

function errorText(e) {
  return e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e);
}

function isErrorReply(v) {
  return (
    v !== null && typeof v === 'object' && !Array.isArray(v) && Object.keys(v).length === 1 && 'error' in v
  );
}

// One tillvane-cmdhost on a fresh data folder; calls answered strictly in order.
export function startHost(program) {
  if (!existsSync(program)) throw new Error(`${program} is missing: build the target tillvane-cmdhost first`);
  const dir = mkdtempSync(path.join(tmpdir(), 'tillvane-web-host-'));
  const child = spawn(program, ['--data-dir', dir], { stdio: ['pipe', 'pipe', 'pipe'] });
  const waiting = [];
  let stderr = '',
    ended = null,
    closing = null;
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const w = waiting.shift();
    if (!w) return;
    if (line.startsWith('ok ')) w.resolve({ ok: true, value: line.slice(3) });
    else if (line.startsWith('err ')) w.resolve({ ok: false, error: JSON.parse(line.slice(4)) });
    else w.resolve({ ok: false, error: `cmdhost said: ${line}` });
  });
  child.on('exit', (code, sig) => {
    ended = `tillvane-cmdhost ended (${sig ?? code}): ${stderr.trim()}`;
    for (const w of waiting.splice(0)) w.resolve({ ok: false, error: ended });
  });
  child.stdin.on('error', () => {});
  return {
    dir,
    // name and the JSON text of the arguments, exactly as the page sent them.
    send(cmd, argsText) {
      if (ended) return Promise.resolve({ ok: false, error: ended });
      if (/[\t\n\r]/.test(cmd)) return Promise.resolve({ ok: false, error: `Command ${cmd} not found` });
      return new Promise((resolve) => {
        waiting.push({ resolve });
        child.stdin.write(`${cmd}\t${argsText}\n`);
      });
    },
    close() {
      closing ??= (async () => {
        if (!ended) {
          const gone = new Promise((r) => child.once('exit', r));
          child.stdin.end();
          const t = setTimeout(() => child.kill('SIGKILL'), 3000);
          await gone;
          clearTimeout(t);
        }
        rmSync(dir, { recursive: true, force: true });
      })();
      return closing;
    },
  };
}

// Installs the native side into a new context before its first page. mode: 'double' | 'real'.
export async function attachNative(context, { mode, appOrigin, replies = {}, delays = {}, cmdhost }) {
  const log = [];
  const scripted = new Map(Object.entries(replies));
  const delayed = new Map(Object.entries(delays));
  const holds = new Map();
  const waiters = [];
  const defaults = defaultReplies();
  const host = mode === 'real' ? startHost(cmdhost) : null;
  let page = null;

  function note(cmd, args) {
    log.push({ cmd, args });
    for (const w of waiters.slice()) w.check();
  }

  async function answerDouble(cmd, args) {
    const held = holds.get(cmd);
    if (held && held.length) return held.shift().promise;
    let r = scripted.has(cmd) ? scripted.get(cmd) : defaults[cmd];
    if (r === undefined) return { ok: false, error: `Command ${cmd} not found` };
    try {
      if (typeof r === 'function') r = await r(args);
    } catch (e) {
      return { ok: false, error: errorText(e) };
    }
    if (isErrorReply(r)) return { ok: false, error: String(r.error) };
    return { ok: true, value: JSON.stringify(r === undefined ? null : r) };
  }

  await context.exposeBinding(BINDING, async (source, cmd, argsText) => {
    // Only the top frame of the app origin may call, as with the desktop shell's bridge.
    const frame = source.frame;
    let origin = '';
    try {
      origin = new URL(frame.url()).origin;
    } catch {
      /* about:blank and the like */
    }
    if (frame.parentFrame() || origin !== appOrigin) return { ok: false, error: 'refused' };
    cmd = String(cmd);
    argsText = String(argsText);
    let args;
    try {
      args = JSON.parse(argsText);
    } catch {
      args = argsText;
    }
    note(cmd, args);
    const ms = delayed.get(cmd);
    if (ms) await new Promise((r) => setTimeout(r, ms));
    return host ? host.send(cmd, argsText) : answerDouble(cmd, args);
  });
  await context.addInitScript({ content: bridgeScript(appOrigin) });
  if (host) context.on('close', () => host.close());

  return {
    setPage(p) {
      page = p;
    },
    calls(cmd) {
      const all = log.map((c) => ({ cmd: c.cmd, args: structuredClone(c.args) }));
      return cmd === undefined ? all : all.filter((c) => c.cmd === cmd);
    },
    reply(cmd, value) {
      scripted.set(cmd, value);
    },
    delay(cmd, ms) {
      delayed.set(cmd, ms);
    },
    hold(cmd) {
      let resolve, reject;
      const promise = new Promise((res) => {
        resolve = (v) => res({ ok: true, value: JSON.stringify(v === undefined ? null : v) });
        reject = (text) => res({ ok: false, error: String(text) });
      });
      if (!holds.has(cmd)) holds.set(cmd, []);
      holds.get(cmd).push({ promise });
      return { resolve, reject };
    },
    // Resolves with the calls of cmd once there are at least count of them.
    waitFor(cmd, { count = 1, timeout = 5000 } = {}) {
      return new Promise((resolve, reject) => {
        const w = {
          check() {
            const got = log.filter((c) => c.cmd === cmd);
            if (got.length < count) return false;
            clearTimeout(w.timer);
            waiters.splice(waiters.indexOf(w), 1);
            resolve(got.map((c) => ({ cmd: c.cmd, args: structuredClone(c.args) })));
            return true;
          },
        };
        waiters.push(w);
        if (w.check()) return;
        w.timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(
            new Error(
              `waited ${timeout} ms for ${count} call(s) of ${cmd}; calls: ${log.map((c) => c.cmd).join(', ')}`,
            ),
          );
        }, timeout);
      });
    },
    async emit(event, payload) {
      if (!page) throw new Error('no page to send the event to');
      await page.mainFrame().evaluate(
        ([e, p]) => {
          document.dispatchEvent(
            new CustomEvent('tillvane:event', { detail: JSON.stringify({ event: e, payload: p }) }),
          );
        },
        [String(event), payload === undefined ? null : payload],
      );
    },
    // The store itself, beside the page (real tier only): the parsed reply, or a rejection with its text.
    async host(cmd, args = {}) {
      if (!host) throw new Error('native.host needs native: "real"');
      const r = await host.send(cmd, JSON.stringify(args));
      if (!r.ok) throw r.error;
      return JSON.parse(r.value);
    },
    dataDir: host ? host.dir : null,
    close: () => (host ? host.close() : Promise.resolve()),
  };
}
