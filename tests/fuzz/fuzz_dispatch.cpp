// Calls "NAME<TAB>ARGS" (one a line) through the dispatcher on a real data folder with the fake
// platform. Every call gets exactly one reply, an ok reply is valid UTF-8 JSON, no command fails
// with an internal error, and the database lock is never poisoned. Printing and update commands
// are left out: they reach devices and the network.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "json/utf8.h"
#include "main/dispatch.h"
#include "main/startup.h"
#include "platform/fake/fake_platform.h"

namespace {

struct Host {
  Db db;
  App app{db};
  FakePlatform platform;
  Host() {
    char tmpl[] = "/tmp/tillvane-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    app.platform = &platform;
    std::fflush(stdout);
    if (!setup_store(app, std::string(tmpl))) std::abort();
  }
};

Host& host() {
  static Host* h = new Host;
  return *h;
}

[[noreturn]] void finding(std::string_view what, std::string_view line) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(what.size()), what.data(), int(line.size()),
               line.data());
  std::abort();
}

bool left_out(std::string_view name) {
  for (std::string_view n :
       {"print_test", "open_drawer", "print_receipt", "check_update", "install_update"})
    if (name == n) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Start-up and command logs would drown the fuzzer's own output.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& h = host();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view name = line.substr(0, tab);
    if (left_out(name)) continue;
    int replies = 0;
    invoke_command(h.app, name, line.substr(tab + 1), [&](CmdResult r) {
      ++replies;
      if (r) {
        if (!utf8_valid(*r) || !parse_json(*r, KeyOrder::AsWritten)) finding("bad ok reply", *r);
      } else if (r.error().starts_with("internal error:")) {
        finding("internal error", r.error());
      }
    });
    h.platform.run_until([&] { return replies > 0; }, std::chrono::seconds(30));
    if (replies != 1) finding("replies != 1", line);
    if (h.db.poisoned) finding("poisoned", line);
  }
  // Backups pile up over a long run; the folder is emptied now and then.
  std::error_code ec;
  std::filesystem::path backups = std::filesystem::path(h.app.data_dir) / "backups";
  auto it = std::filesystem::directory_iterator(backups, ec);
  if (!ec && std::distance(it, std::filesystem::directory_iterator()) > 40)
    std::filesystem::remove_all(backups, ec);
  return 0;
}
