// Start-up of the desktop program: time from exec to its first page's first answered command,
// and the resident memory of all its processes then, beside a bare WebKitGTK window that loads a
// blank custom-scheme page (goal: at most 1.2 times both). Then the program's memory once every
// tab's page has been shown and the cashier page has rung up 500 sales, beside the same bare
// window. Each run has fresh folders on one session bus; without a display an Xvfb screen is
// started, and when none can start the benchmark says so and skips.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "desktop_run.h"

namespace fs = std::filesystem;

namespace {

struct Mem {
  double rss_mib = 0, pss_mib = 0;
};

std::map<std::string, Mem> g_mem;
std::string g_skip;  // why nothing can be measured here

std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> kids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream st(e.path() / "stat");
    std::string line;
    if (!std::getline(st, line)) continue;
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2)
      kids[ppid].push_back(pid);
  }
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (pid_t k : kids[out[i]]) out.push_back(k);
  return out;
}

// Sums RSS and PSS of the program's processes (the session bus daemon is not the program's).
Mem measure(pid_t root) {
  Mem m;
  for (pid_t pid : descendants(root)) {
    fs::path p = "/proc/" + std::to_string(pid);
    std::ifstream comm(p / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("dbus-", 0) == 0) continue;
    std::ifstream sm(p / "smaps_rollup");
    std::string line;
    long kb = 0;
    while (std::getline(sm, line)) {
      if (std::sscanf(line.c_str(), "Rss: %ld", &kb) == 1) m.rss_mib += kb / 1024.0;
      if (std::sscanf(line.c_str(), "Pss: %ld", &kb) == 1) m.pss_mib += kb / 1024.0;
    }
  }
  return m;
}

// Stands in for the shell page, whose frame shows one tab's page at a time: each tab's page in
// turn, then the cashier page rings up @N@ sales, each by a click on its first goods card and one
// on its pay button, the next once the cart has emptied. The printer is not set up, so the
// drawer and the receipt fail at once, as in a shop without one.
constexpr const char* kWorkPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>汀芜老板</title>
<style>html, body { margin: 0; height: 100%; } iframe { border: 0; width: 100%; height: 100%; }</style>
</head><body><iframe id="view"></iframe><script>
var api = window.tillvane;
window.__invoke = function (cmd, args) { return api.invoke(cmd, args); };
var view = document.getElementById('view');
function show(src) {
  return new Promise(function (done) {
    view.onload = function () { setTimeout(done, 1000); };
    view.src = src;
  });
}
function pause(ms) { return new Promise(function (done) { setTimeout(done, ms); }); }
function until(test) {
  return new Promise(function (done) {
    (function look() { if (test()) done(); else setTimeout(look, 4); })();
  });
}
(async function () {
  for (const page of ['/cash.html', '/orders.html', '/lookup.html']) await show(page);
  view.contentWindow.__setTab('member');
  await pause(1000);
  for (const page of ['/reminders.html', '/sync.html', '/print.html', '/settings.html', '/cash.html'])
    await show(page);
  const d = view.contentDocument, pay = d.getElementById('btnPay');
  await until(function () { return d.querySelector('.gcard'); });
  for (let i = 0; i < @N@; i++) {
    d.querySelector('.gcard').click();
    await until(function () { return !pay.disabled; });
    pay.click();
    await until(function () { return !d.querySelector('#cart .line'); });
  }
  await pause(1000);
  api.invoke('sales_done_@N@', {}).catch(function () {});
})();
</script></body></html>
)";

// One start: exec with fresh folders (and `page` as the test start page when given), wait for
// `marker` on standard output. Returns the seconds it took, or a negative number on failure.
double start_once(const std::string& program, const std::string& marker, const std::string& display,
                  Mem* mem, const std::string& page = "", int quiet_ms = 30000) {
  std::string tmp = bench_temp_dir("startup");
  std::string pages = tmp + "/pages";
  fs::create_directories(pages);
  if (!page.empty()) std::ofstream(pages + "/start.html") << page;
  double secs = -1;
  {
    auto t0 = std::chrono::steady_clock::now();
    // The program prints each bridge call; the first page's app_info marks its load.
    DesktopRun run(program, {}, tmp, pages, display);
    if (run.line_after(marker, quiet_ms))
      secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (secs >= 0) {
      usleep(300 * 1000);  // let the first paint settle before reading memory
      *mem = measure(run.pid);
    }
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return secs;
}

std::string g_display;

void run(benchmark::State& state, const char* name, const std::string& program,
         const std::string& marker) {
  if (!g_skip.empty()) {
    state.SkipWithError(g_skip.c_str());
    return;
  }
  if (!fs::exists(program)) {
    state.SkipWithError(("not built: " + program).c_str());
    return;
  }
  // The warm-up fills file caches and starts bus services; on a machine just freed by other
  // windows its first window may report nothing, so it is tried up to three times.
  Mem warm;
  bool warmed = false;
  for (int tries = 0; tries < 3 && !warmed; ++tries)
    warmed = start_once(program, marker, g_display, &warm) >= 0;
  if (!warmed) {
    state.SkipWithError("the window did not load its page");
    return;
  }
  Mem total;
  int n = 0;
  for (auto _ : state) {
    Mem m;
    double s = start_once(program, marker, g_display, &m);
    if (s < 0) {
      state.SkipWithError("the window did not load its page");
      return;
    }
    state.SetIterationTime(s);
    total.rss_mib += m.rss_mib;
    total.pss_mib += m.pss_mib;
    ++n;
  }
  Mem avg{total.rss_mib / n, total.pss_mib / n};
  state.counters["rss_MiB"] = avg.rss_mib;
  state.counters["pss_MiB"] = avg.pss_mib;
  g_mem[name] = avg;
}

void layers(benchmark::State& state) {
  run(state, "startup/layers", (exe_dir() / "tillvane").string(), "[tillvane-test] app_info ok");
}
void baseline(benchmark::State& state) {
  run(state, "startup/baseline", (exe_dir() / "startup_baseline").string(), "loaded");
}

BENCHMARK(layers)
    ->Name("startup/layers")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(baseline)
    ->Name("startup/baseline")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  DesktopSession session;
  g_display = session.display;
  g_skip = session.skip;
  if (!g_skip.empty()) std::printf("bench_startup %s\n", g_skip.c_str());
  int rc = run_with_ratios(argc, argv);
  auto a = g_mem.find("startup/layers"), b = g_mem.find("startup/baseline");
  if (a != g_mem.end() && b != g_mem.end() && b->second.rss_mib > 0)
    std::printf("ratio startup memory  rss %.2f (%.0f / %.0f MiB)  pss %.2f (%.0f / %.0f MiB)\n",
                a->second.rss_mib / b->second.rss_mib, a->second.rss_mib, b->second.rss_mib,
                a->second.pss_mib / b->second.pss_mib, a->second.pss_mib, b->second.pss_mib);
  if (!g_skip.empty() || b == g_mem.end() || b->second.rss_mib <= 0) return rc;

  const char* smoke = std::getenv("BENCH_SMOKE");
  const std::string sales = smoke && std::string(smoke) == "1" ? "50" : "500";
  std::string page = kWorkPage;
  for (size_t at; (at = page.find("@N@")) != std::string::npos;) page.replace(at, 3, sales);
  Mem worked;
  if (start_once((exe_dir() / "tillvane").string(), "[tillvane-test] sales_done_" + sales,
                 g_display, &worked, page, 60000) < 0) {
    std::printf("memory after every tab and %s sales: the page did not finish\n", sales.c_str());
    return rc;
  }
  std::printf(
      "ratio memory after every tab and %s sales  rss %.2f (%.0f / %.0f MiB)  pss %.2f (%.0f / "
      "%.0f "
      "MiB); goal <= 1.2\n",
      sales.c_str(), worked.rss_mib / b->second.rss_mib, worked.rss_mib, b->second.rss_mib,
      worked.pss_mib / b->second.pss_mib, worked.pss_mib, b->second.pss_mib);
  return rc;
}
