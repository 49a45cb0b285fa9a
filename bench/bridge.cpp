// The command bridge's cost: a page of the real program awaits app_info N times (without the
// test aid's line per call), beside the same calls made directly on the dispatcher and beside a
// bare WebKitGTK script-message round trip (goals: under 0.3 ms a call and under twice the bare
// round trip), the best of three runs each. Printed, not asserted; when no display can start the
// benchmark says so and skips.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "desktop_run.h"
#include "main/dispatch.h"
#include "platform/fake/fake_platform.h"
#include "store_fixture.h"

namespace {

// The page's figure travels in the path of a request, which the program prints; the bridge
// calls themselves are not printed, so the program does no more per call than in a shop.
std::string start_page(int n) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
         "(async function () {\n"
         "  const api = window.tillvane, n = " +
         std::to_string(n) +
         ";\n"
         "  for (let i = 0; i < 50; i++) await api.invoke('app_info', {});\n"
         "  const t0 = performance.now();\n"
         "  for (let i = 0; i < n; i++) await api.invoke('app_info', {});\n"
         "  const us = Math.round((performance.now() - t0) * 1000);\n"
         "  window.figure = new Image();\n"
         "  window.figure.src = '/__test/bridge_us_' + us;\n"
         "})();\n"
         "</script></body></html>\n";
}

// Microseconds of N calls as the line after `marker` gives them, or none.
std::optional<double> run_program(const std::string& program, const std::vector<std::string>& args,
                                  bool with_page, int n, const std::string& marker,
                                  const std::string& display) {
  std::string tmp = bench_temp_dir("bridge");
  std::string pages = tmp + "/pages";
  std::filesystem::create_directories(pages);
  if (with_page) std::ofstream(pages + "/start.html") << start_page(n);
  std::optional<double> us;
  {
    DesktopRun run(program, args, tmp, pages, display, {{"TILLVANE_TEST_QUIET_CALLS", "1"}});
    if (auto rest = run.line_after(marker, 60000)) {
      char* end = nullptr;
      double v = std::strtod(rest->c_str(), &end);
      if (end != rest->c_str() && v > 0) us = v;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return us;
}

// Microseconds of N app_info calls on the dispatcher, after as many to warm up.
double dispatcher_us(int n) {
  Db db;
  db.conn = bench_db(bench_temp_db("bridge"), [](sqlite3*) {});
  App app(db);
  FakePlatform platform;
  app.platform = &platform;
  std::string reply;
  auto calls = [&] {
    for (int i = 0; i < n; ++i)
      invoke_command(app, "app_info", "{}", [&](CmdResult r) { reply = r ? *r : r.error(); });
  };
  calls();
  auto t0 = std::chrono::steady_clock::now();
  calls();
  double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  if (reply.find("device_no") == std::string::npos) {
    std::printf("bridge: app_info failed on the dispatcher: %s\n", reply.c_str());
    return -1;
  }
  return us;
}

}  // namespace

int main() {
  const char* smoke = std::getenv("BENCH_SMOKE");
  const int n = smoke && std::string(smoke) == "1" ? 200 : 2000;
  double direct = dispatcher_us(n);
  DesktopSession session;
  if (!session.skip.empty()) {
    std::printf("bench_bridge %s\n", session.skip.c_str());
    if (direct > 0)
      std::printf("dispatcher alone %.4f ms a call (%d calls)\n", direct / n / 1000, n);
    return 0;
  }
  std::string program = (exe_dir() / "tillvane").string();
  std::string echo = (exe_dir() / "bridge_baseline").string();
  if (!std::filesystem::exists(program) || !std::filesystem::exists(echo)) {
    std::printf("bench_bridge skipped: not built: %s or %s\n", program.c_str(), echo.c_str());
    return 0;
  }
  // The best of a few runs each, taken in turn: the machine may be busy with other work. A run
  // that reports nothing is tried again, up to three runs in all.
  const int rounds = n < 2000 ? 1 : 3;
  std::optional<double> bridge, bare;
  for (int round = 0; round < 3 && (round < rounds || !bridge || !bare); ++round) {
    auto b =
        run_program(program, {}, true, n, "[tillvane-serve] /__test/bridge_us_", session.display);
    auto e = run_program(echo, {std::to_string(n)}, false, n, "echo_us ", session.display);
    if (b && (!bridge || *b < *bridge)) bridge = b;
    if (e && (!bare || *e < *bare)) bare = e;
  }
  if (!bridge || !bare) {
    std::printf("bench_bridge: %s did not report its figure\n",
                bridge ? "the bare window" : "the program");
    return 0;
  }
  double call_ms = *bridge / n / 1000, bare_ms = *bare / n / 1000;
  std::printf(
      "bridge %.3f ms a call (dispatcher alone %.4f ms); bare script-message round trip %.3f ms: "
      "%.2f×; goals < 0.3 ms and < 2× (%d calls)\n",
      call_ms, direct / n / 1000, bare_ms, call_ms / bare_ms, n);
  return 0;
}
