// The window's theme: one stored choice, applied before the first paint and followed by every document.
'use strict';
(() => {
  const KEY = 'zqv_theme';
  const root = document.documentElement;

  function norm(t) {
    return t === 'dark' ? 'dark' : 'light';
  }
  function get() {
    try {
      return norm(localStorage.getItem(KEY));
    } catch (e) {
      return 'light';
    }
  }
  function apply(t) {
    const v = norm(t);
    root.setAttribute('data-theme', v);
    return v;
  }
  function set(t) {
    const v = norm(t);
    try {
      localStorage.setItem(KEY, v);
    } catch (e) {
      // an unwritable store still turns this page; the next start is light
    }
    return apply(v);
  }

  apply(get());

  window.addEventListener('message', (e) => {
    if (e.origin !== location.origin) return;
    const d = e.data;
    if (d && typeof d === 'object' && d.__theme != null && d.__theme !== '') apply(d.__theme);
  });
  window.addEventListener('storage', (e) => {
    if (e.key === KEY) apply(e.newValue);
    else if (e.key === null) apply(get()); // a cleared store: read what is left
  });

  window.ZQVTheme = { KEY, get, set, apply };
})();
