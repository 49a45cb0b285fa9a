// The cashier screen in the real program (WebKitGTK, software painting) with 500 goods, driven by
// XTest as a keyboard-wedge scanner and a mouse: printed, never asserted.
//  - X event → Enter's keydown in the page (goal ≤ 16.7 ms): the driver reads CLOCK_REALTIME just
//    before it sends the key; the page reads performance.timeOrigin + performance.now() in a
//    capturing keydown listener of the framed cashier screen. Both are wall-clock times of this
//    machine, so their difference is the delivery delay (to the page timer's resolution, which
//    is printed).
//  - keydown → line painted (goal ≤ 16.7 ms): page time from Enter's keydown to the end of the
//    first rendering update that shows the changed count text; "end" is a message posted from
//    that frame's animation callback, which runs once the frame has been painted. "That frame's
//    update" is the part after the animation callback (style, layout, paint), without the wait
//    for the frame.
//  - per-keystroke work (goal ≤ 4 ms): CPU time of the program and its web process, all threads
//    (/proc schedstat), from just before the 13 digits of a code are typed until the page has
//    painted the 13th, divided by 13; Enter follows only then, so this is the digits alone.
//  - pay click → cleared cart painted, against the bare `checkout` through tillvane-cmdhost plus
//    one paint of a cleared cart (the "清空" click → cleared cart painted), goal ≤ 1.2×.
// Scans are typed at 2 ms a key, back to back; 50 of each (5 with BENCH_SMOKE=1). Without an X
// server or session bus it says so and skips.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_run.h"

namespace {

const char* kTitle = "汀芜老板";

std::string goods_json(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ",";
    out += "{\"id\":\"b" + std::to_string(i) + "\",\"name\":\"商品 " + std::to_string(i) +
           "\",\"barcode\":\"" + std::to_string(6900000100000LL + i) +
           "\",\"price\":" + std::to_string(10 + i % 50) +
           ",\"member_price\":9,\"cost\":5,\"stock\":20,\"unit\":\"件\",\"category\":\"分类 " +
           std::to_string(i % 12) +
           "\",\"spec\":null,\"image\":null,\"status\":1,\"updated_at\":null}";
  }
  return out + "]";
}

// The shell's stand-in: seeds the store, frames the cashier screen, and reports what it sees as
// command names, which the program prints.
std::string start_page() {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>汀芜老板</title>
<style>html, body { margin: 0; height: 100%; } iframe { border: 0; width: 100%; height: 100%; display: block; }</style>
</head><body><iframe id="view"></iframe><script>
const api = window.tillvane;
window.__invoke = (c, a) => api.invoke(c, a);
const say = (w) => api.invoke(w, {}).catch(() => {});
const now = () => performance.timeOrigin + performance.now();
const us = (ms) => Math.round(ms * 1000);
const view = document.getElementById('view');
const GOODS = )" +
         goods_json(500) +
         R"(;
function resolution() {
  let best = Infinity;
  for (let i = 0; i < 200; i++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    best = Math.min(best, b - a);
  }
  return best;
}
// Calls back with the time a frame has been painted and how long that frame's update took after its
// animation callbacks (style, layout, paint).
function afterPaint(fw, cb) {
  fw.requestAnimationFrame(() => {
    const ch = new fw.MessageChannel();
    const r0 = now();
    ch.port1.onmessage = () => { const t = now(); cb(t, t - r0); };
    ch.port2.postMessage(0);
  });
}
// Calls back once a painted frame shows `changed()` true.
function whenPainted(fw, changed, cb) {
  afterPaint(fw, (t, r) => (changed() ? cb(t, r) : whenPainted(fw, changed, cb)));
}
function instrument() {
  const fw = view.contentWindow, d = fw.document;
  const kw = d.getElementById('kw'), cnt = d.getElementById('cnt'), cart = d.getElementById('cart');
  let scans = 0;
  let keys = [];
  fw.addEventListener('keydown', (e) => {
    keys.push(now());
    if (e.key !== 'Enter') return;
    const gaps = keys.slice(1).map((k, i) => (k - keys[i]).toFixed(0)).join('/'); keys = [];

    const t = now(), before = cnt.textContent, n = scans++;
    whenPainted(fw, () => cnt.textContent !== before, (p, r) => say('ws_' + n + '_' + us(t) + '_' + us(p - t) + '_' + us(r)));
  }, true);
  kw.addEventListener('input', () => {
    if (kw.value.length === 13) afterPaint(fw, () => say('typed'));
  });
  let armed = false;
  new fw.MutationObserver(() => {
    if (armed && !cart.querySelector('.line')) { armed = false; afterPaint(fw, (p, r) => say('cleared_' + us(p) + '_' + us(r))); }
    else if (cart.querySelector('.line')) armed = true;
  }).observe(cart, { childList: true });
  const at = (id) => { const r = d.getElementById(id).getBoundingClientRect(); return Math.round(r.left + r.width / 2) + '_' + Math.round(r.top + r.height / 2); };
  say('ready_' + at('kw') + '_' + at('btnPay') + '_' + at('clr') + '_' + innerWidth + '_' + us(resolution()));
}
(async () => {
  await api.invoke('purge_demo_goods', {});
  await api.invoke('sync_goods', { list: GOODS });
  await api.invoke('set_printer', { cfg: { kind: 'port', target: '/nonexistent/printer', width: 32, store_name: '',
    store_phone: '', footer: '', copies: 1, auto_print: false } });
  view.onload = () => {
    const ready = setInterval(() => {
      if (view.contentDocument.querySelectorAll('.gcard').length !== 500) return;
      clearInterval(ready);
      setTimeout(instrument, 500);
    }, 50);
  };
  view.src = '/cash.html';
})();
</script></body></html>
)";
}

double wall_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleep_ms(double ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

// Numbers separated by '_' at the start of `s`.
std::vector<double> numbers(const std::string& s) {
  std::vector<double> out;
  const char* p = s.c_str();
  while (*p) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) break;
    out.push_back(v);
    p = end;
    if (*p != '_') break;
    ++p;
  }
  return out;
}

// Nanoseconds on the CPU of every thread of a process.
double cpu_ns(pid_t pid) {
  double sum = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(dir + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (f >> ns) sum += ns;
  }
  closedir(d);
  return sum;
}

// The web processes started by `parent`.
std::vector<pid_t> children(pid_t parent) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(pid);
  }
  if (d) closedir(d);
  return out;
}

struct Driver {
  Display* dpy = nullptr;
  Window win = 0;
  int wx = 0, wy = 0;
  double scale = 1;

  bool find_window() {
    Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &kids, &n)) return false;
    for (unsigned i = 0; i < n && !win; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, kids[i], name, 0, 64, False, utf8, &type, &format, &items, &after,
                             &data) == Success &&
          data) {
        if (std::string(reinterpret_cast<char*>(data), items) == kTitle) win = kids[i];
        XFree(data);
      }
    }
    if (kids) XFree(kids);
    if (!win) return false;
    Window child;
    XTranslateCoordinates(dpy, win, root, 0, 0, &wx, &wy, &child);
    return true;
  }

  void key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XFlush(dpy);
    sleep_ms(1);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XFlush(dpy);
    sleep_ms(1);
  }

  // Types the digits at 2 ms a key; returns the wall time of the last press sent.
  double type(const std::string& digits) {
    double t = 0;
    for (char c : digits) {
      t = wall_ms();
      key(XK_0 + (c - '0'));
    }
    return t;
  }

  double enter() {
    double t = wall_ms();
    key(XK_Return);
    return t;
  }

  // Clicks at a point of the page; returns the wall time of the release, where click fires.
  double click(int x, int y) {
    XTestFakeMotionEvent(dpy, -1, wx + static_cast<int>(x * scale),
                         wy + static_cast<int>(y * scale), 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XFlush(dpy);
    sleep_ms(5);
    double t = wall_ms();
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XFlush(dpy);
    return t;
  }
};

struct Stats {
  std::vector<double> v;
  double at(double q) const {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[static_cast<size_t>(q * (s.size() - 1) + 0.5)];
  }
};

void print(const std::string& what, const Stats& s, const std::string& goal) {
  std::string label = "  " + what;
  size_t width = 0;  // in characters: the labels hold arrows
  for (char c : label) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  label.append(width < 42 ? 42 - width : 1, ' ');
  if (s.v.empty()) {
    std::printf("%sno figures\n", label.c_str());
    return;
  }
  std::printf("%smin %7.2f  median %7.2f  max %7.2f ms  n=%zu%s\n", label.c_str(), s.at(0),
              s.at(0.5), s.at(1), s.v.size(), goal.empty() ? "" : ("  " + goal).c_str());
}

// Milliseconds of each bare `checkout` through the command host, on a store with the same goods.
Stats bare_checkouts(const std::string& host, int n) {
  Stats out;
  std::string tmp = bench_temp_dir("cashier-host");
  int in[2], back[2];
  if (pipe(in) != 0 || pipe(back) != 0) return out;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(back[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in[1]);
    close(back[0]);
    execl(host.c_str(), host.c_str(), "--data-dir", tmp.c_str(), nullptr);
    _exit(127);
  }
  close(in[0]);
  close(back[1]);
  FILE* to = fdopen(in[1], "w");
  FILE* from = fdopen(back[0], "r");
  char* line = nullptr;
  size_t cap = 0;
  auto call = [&](const std::string& cmd, const std::string& args) {
    std::fprintf(to, "%s\t%s\n", cmd.c_str(), args.c_str());
    std::fflush(to);
    return getline(&line, &cap, from) > 0 && std::string(line).rfind("ok ", 0) == 0;
  };
  bool ok =
      call("purge_demo_goods", "{}") && call("sync_goods", "{\"list\":" + goods_json(500) + "}");
  const std::string req =
      "{\"req\":{\"items\":[{\"id\":\"b37\",\"name\":\"商品 37\",\"price\":47,\"qty\":1,\"unit\":"
      "\"件\"}],\"pay_method\":\"cash\",\"member_id\":null,\"member_name\":null,\"discount\":0,"
      "\"paid\":47,\"store_id\":6}}";
  for (int i = 0; ok && i < n; ++i) {
    double t0 = wall_ms();
    ok = call("checkout", req);
    if (ok) out.v.push_back(wall_ms() - t0);
  }
  if (!ok) std::printf("  the command host refused the bare checkout: %s", line ? line : "\n");
  std::fclose(to);
  std::fclose(from);
  free(line);
  waitpid(pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return out;
}

std::string code_of(int i) {
  return std::to_string(6900000100000LL + (i * 37) % 500);
}

}  // namespace

int main() {
  const char* smoke = std::getenv("BENCH_SMOKE");
  const int n = smoke && std::string(smoke) == "1" ? 5 : 50;
  DesktopSession session;
  if (!session.skip.empty()) {
    std::printf("bench_web_cashier %s\n", session.skip.c_str());
    return 0;
  }
  std::string program = (exe_dir() / "tillvane").string();
  std::string host = (exe_dir() / "tillvane-cmdhost").string();
  if (!std::filesystem::exists(program)) {
    std::printf("bench_web_cashier skipped: not built: %s\n", program.c_str());
    return 0;
  }
  Driver drv;
  drv.dpy = XOpenDisplay(session.display.c_str());
  int ev, er, major, minor;
  if (!drv.dpy || !XTestQueryExtension(drv.dpy, &ev, &er, &major, &minor)) {
    std::printf("bench_web_cashier skipped: no XTest on display %s\n", session.display.c_str());
    return 0;
  }
  std::string tmp = bench_temp_dir("cashier");
  std::string pages = tmp + "/pages";
  std::filesystem::create_directories(pages);
  std::ofstream(pages + "/start.html") << start_page();
  Stats deliver, paint, paint_update, work, work_web, sale, sale_update, clear, clear_update;
  double resolution = 0;
  {
    DesktopRun run(program, {}, tmp, pages, session.display);
    auto ready = run.line_after("[tillvane-test] ready_", 90000);
    std::vector<double> at = ready ? numbers(*ready) : std::vector<double>{};
    if (at.size() < 8 || !drv.find_window()) {
      std::printf("bench_web_cashier: the cashier screen did not come up\n");
      XCloseDisplay(drv.dpy);
      return 0;
    }
    XWindowAttributes wa;
    XGetWindowAttributes(drv.dpy, drv.win, &wa);
    drv.scale = wa.width / at[6];
    resolution = at[7] / 1000;
    std::vector<pid_t> web = children(run.pid);
    auto web_cpu = [&] {
      double ns = 0;
      for (pid_t p : web) ns += cpu_ns(p);
      return ns;
    };
    XSetInputFocus(drv.dpy, drv.win, RevertToParent, CurrentTime);
    drv.click(static_cast<int>(at[0]), static_cast<int>(at[1]));
    sleep_ms(300);
    // Waits for the scan's line; the figures of the back-to-back scans are kept.
    auto scanned = [&](double sent, bool keep) {
      auto r = run.line_after("[tillvane-test] ws_", 10000);
      std::vector<double> v = r ? numbers(*r) : std::vector<double>{};
      if (v.size() < 4) return false;
      if (keep) {
        deliver.v.push_back(v[1] / 1000 - sent);
        paint.v.push_back(v[2] / 1000);
        paint_update.v.push_back(v[3] / 1000);
      }
      return true;
    };
    // A customer's cart holds ten lines at most: "清空" after every tenth scan.
    auto next_customer = [&](int i) {
      if (i % 10 != 9) return true;
      drv.click(static_cast<int>(at[4]), static_cast<int>(at[5]));
      bool ok = run.line_after("[tillvane-test] cleared_", 10000).has_value();
      drv.click(static_cast<int>(at[0]), static_cast<int>(at[1]));
      sleep_ms(250);
      return ok;
    };
    // Scans typed back to back, Enter right after the digits.
    for (int i = 0; i < n; ++i) {
      drv.type(code_of(i));
      if (!scanned(drv.enter(), true) || !next_customer(i)) break;
      sleep_ms(250);
    }
    // The digits alone, then Enter once they are painted.
    for (int i = 0; i < n; ++i) {
      double u0 = cpu_ns(run.pid), w0 = web_cpu();
      drv.type(code_of(i + 7));
      if (!run.line_after("[tillvane-test] typed", 10000)) break;
      double u = (cpu_ns(run.pid) - u0) / 1e6 / 13, w = (web_cpu() - w0) / 1e6 / 13;
      work.v.push_back(u + w);
      work_web.v.push_back(w);
      if (!scanned(drv.enter(), false) || !next_customer(i)) break;
      sleep_ms(600);
    }
    // Sales by cash, then the same cart cleared by "清空".
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < n; ++i) {
        drv.type(code_of(i));
        if (!scanned(drv.enter(), false)) break;
        sleep_ms(100);
        double t = round == 0 ? drv.click(static_cast<int>(at[2]), static_cast<int>(at[3]))
                              : drv.click(static_cast<int>(at[4]), static_cast<int>(at[5]));
        auto r = run.line_after("[tillvane-test] cleared_", 10000);
        std::vector<double> v = r ? numbers(*r) : std::vector<double>{};
        if (v.size() < 2) break;
        (round == 0 ? sale : clear).v.push_back(v[0] / 1000 - t);
        (round == 0 ? sale_update : clear_update).v.push_back(v[1] / 1000);
        sleep_ms(300);
        // The pay button hands the focus back to the search box; "清空" keeps it.
        if (round == 1) {
          drv.click(static_cast<int>(at[0]), static_cast<int>(at[1]));
          sleep_ms(250);  // WebKit may hand a key over before a pending click
        }
      }
    }
  }
  XCloseDisplay(drv.dpy);
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);

  Stats bare = std::filesystem::exists(host) ? bare_checkouts(host, n) : Stats{};
  Stats yard;
  for (size_t i = 0; i < std::min(bare.v.size(), clear.v.size()); ++i)
    yard.v.push_back(bare.v[i] + clear.v[i]);
  std::printf(
      "web_cashier: the real program, 500 goods, XTest scans at 2 ms a key, page timer %.3f ms\n",
      resolution);
  print("X event → Enter's keydown", deliver, "goal ≤ 16.7");
  print("keydown → line painted", paint, "goal ≤ 16.7");
  print("  that frame's update", paint_update, "");
  print("work per keystroke (CPU, all threads)", work, "goal ≤ 4");
  print("  of which the web process", work_web, "");
  print("pay click → cleared cart painted", sale, "");
  print("  that frame's update", sale_update, "");
  print("bare checkout (command host)", bare, "");
  print("clear click → cleared cart painted", clear, "");
  print("  that frame's update", clear_update, "");
  if (!sale.v.empty() && !yard.v.empty())
    std::printf("  sale / (bare checkout + one paint): %.2f× at the medians (goal ≤ 1.2×)\n",
                sale.at(0.5) / yard.at(0.5));
  else if (bare.v.empty())
    std::printf("  no bare checkout: %s missing or refused\n", host.c_str());
  return 0;
}
