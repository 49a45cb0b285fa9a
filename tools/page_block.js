// ---- shared block: kept in tools/page_block.js, pasted by `node tools/paste_block.mjs --write` ----
// At the script's top level: the cloud client calls `inv` by name. Toasts need a #toast element and TOAST_MS.
/* exported NO_SHELL_ERROR, $, errText, __findShellApi, inv, el, sget, sset, sdel, pad2, toast */
const NO_SHELL_ERROR = 'no invoke bridge: 未连接桌面程序';

function $(id) {
  return document.getElementById(id);
}

function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// The desktop shell's API object: this window's own, else its parent's; reading a foreign parent throws.
function __findShellApi() {
  try {
    if (window.tillvane && typeof window.tillvane.invoke === 'function') return window.tillvane;
  } catch (e) {}
  try {
    const p = window.parent;
    if (p !== window && p.tillvane && typeof p.tillvane.invoke === 'function') return p.tillvane;
  } catch (e) {}
  return null;
}

// A native command, framed through the shell page's bridge, else through the API object. Always a
// promise: a call that throws at once rejects with its text.
function inv(cmd, args) {
  try {
    let framed = false;
    try {
      framed = window.parent !== window && typeof window.parent.__invoke === 'function';
    } catch (e) {}
    if (framed) return Promise.resolve(window.parent.__invoke(cmd, args || {}));
    const api = __findShellApi();
    if (api) return Promise.resolve(api.invoke(cmd, args || {}));
  } catch (e) {
    return Promise.reject(errText(e));
  }
  return Promise.reject(NO_SHELL_ERROR);
}

function el(tag, cls, text) {
  const n = document.createElement(tag);
  if (cls) n.className = cls;
  if (text != null) n.textContent = text;
  return n;
}

// Web storage: a failure counts as an absent value.
function sget(k) {
  try {
    return localStorage.getItem(k);
  } catch (e) {
    return null;
  }
}
function sset(k, v) {
  try {
    localStorage.setItem(k, v);
  } catch (e) {}
}
function sdel(k) {
  try {
    localStorage.removeItem(k);
  } catch (e) {}
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

let toastTimer = 0;
function toast(text, kind) {
  const t = $('toast');
  const look = kind ? ' ' + kind : '';
  t.textContent = text;
  t.className = 'toast show' + look;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    t.className = 'toast' + look;
  }, TOAST_MS);
}
// ---- end of shared block ----
