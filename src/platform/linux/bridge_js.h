// The page side of the command bridge, as two user scripts for the top frame of the app origin.
// "@API@" and "@DRAG@" are replaced by the API object's name and the drag-region attribute.
#pragma once

// Main world: publishes window.@API@ = {invoke, listen}. It has no handle on the native side;
// it talks to the isolated world through DOM events carrying JSON text.
inline constexpr const char* kPageApiJs = R"JS((function () {
  if (window.@API@) return;
  var doc = document, seq = 0, pending = {}, listeners = {};
  function parse(text) { try { return JSON.parse(text); } catch (e) { return null; } }
  doc.addEventListener('@API@:reply', function (e) {
    var m = parse(e.detail), p = m && pending[m.id];
    if (!p) return;
    delete pending[m.id];
    if (!m.ok) { p.reject(m.error); return; }
    try { p.resolve(JSON.parse(m.value)); } catch (x) { p.reject(String(x)); }
  });
  doc.addEventListener('@API@:event', function (e) {
    var m = parse(e.detail), hs = m && listeners[m.event];
    if (!hs) return;
    hs.slice().forEach(function (h) {
      try { h({ event: m.event, payload: m.payload }); } catch (x) { console.error(x); }
    });
  });
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try { text = JSON.stringify(args === undefined ? {} : args); } catch (x) { reject(String(x)); return; }
      var id = ++seq;
      pending[id] = { resolve: resolve, reject: reject };
      doc.dispatchEvent(new CustomEvent('@API@:call',
        { detail: JSON.stringify({ id: id, cmd: String(cmd), args: text }) }));
    });
  }
  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler is not a function');
    var name = String(event);
    (listeners[name] = listeners[name] || []).push(handler);
    return Promise.resolve(function () {
      var hs = listeners[name] || [], i = hs.indexOf(handler);
      if (i >= 0) hs.splice(i, 1);
    });
  }
  Object.defineProperty(window, '@API@', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";

// Isolated world: the only script that sees the native message handler. It forwards calls and
// the drag-region presses, and hands replies back as DOM events.
inline constexpr const char* kBridgeJs = R"JS((function () {
  var mh = window.webkit && window.webkit.messageHandlers;
  var h = mh && mh.@API@;
  if (!h) return;
  var doc = document;
  function answer(id, ok, text) {
    var m = ok ? { id: id, ok: true, value: text } : { id: id, ok: false, error: text };
    doc.dispatchEvent(new CustomEvent('@API@:reply', { detail: JSON.stringify(m) }));
  }
  doc.addEventListener('@API@:call', function (e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    if (!m || typeof m.cmd !== 'string' || typeof m.args !== 'string') return;
    h.postMessage(['invoke', m.cmd, m.args, location.origin]).then(
      function (v) { answer(m.id, true, String(v)); },
      function (err) { answer(m.id, false, err && err.message !== undefined ? String(err.message) : String(err)); });
  });
  // The move starts with the first motion of a held press, so a double press still reaches the
  // page instead of the window manager's move grab.
  var armed = false;
  function send(kind) { h.postMessage([kind, '', '', location.origin]).catch(function () {}); }
  doc.addEventListener('mousedown', function (e) {
    var t = e.target;
    armed = false;
    if (e.button !== 0 || !t || !t.hasAttribute || !t.hasAttribute('@DRAG@')) return;
    if (e.detail === 2) { send('toggle-max'); return; }
    armed = true;
    send('press');
  });
  doc.addEventListener('mousemove', function (e) {
    if (!armed) return;
    armed = false;
    if (e.buttons & 1) send('drag');
  });
  doc.addEventListener('mouseup', function () { armed = false; });
})();)JS";

// Native events, run in the isolated world with the event's JSON text as `d`.
inline constexpr const char* kEmitJs =
    "document.dispatchEvent(new CustomEvent('@API@:event', { detail: d })); return null;";
