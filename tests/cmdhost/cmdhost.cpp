// tillvane-cmdhost --data-dir DIR: the store behind the dispatcher, one call a line.
// In:  NAME<TAB>ARGS-JSON        Out: ok <reply JSON>  |  err <error text as a JSON string>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "db/db.h"
#include "db/demo.h"
#include "json/json_write.h"
#include "main/dispatch.h"
#include "platform/fake/fake_platform.h"

namespace {

void answer(const CmdResult& r) {
  std::string line;
  if (r) {
    line = "ok " + *r;
  } else {
    line = "err ";
    write_str(line, r.error());
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--data-dir") == 0) dir = argv[i + 1];
  if (dir.empty()) {
    std::fprintf(stderr, "usage: tillvane-cmdhost --data-dir DIR\n");
    return 2;
  }

  Db db;
  App app{db};
  app.data_dir = dir;
  FakePlatform platform;
  app.platform = &platform;

  std::string path = dir + "/data/guest.db";
  auto conn = open_db(path);
  if (!conn) {
    std::fprintf(stderr, "本地库初始化失败: %s\n", conn.error().c_str());
    return 1;
  }
  db.conn = std::move(*conn);
  (void)ensure_device_no(db.conn.get(), app.clock);
  // No account is active here, so the guest database gets the demonstration shop. Logged on
  // standard error: standard output carries only replies.
  auto seeded = seed_demo(db.conn.get(), app.clock);
  if (!seeded)
    std::fprintf(stderr, "[tillvane] 演示数据写入失败：%s\n", seeded.error().c_str());
  else if (*seeded)
    std::fprintf(stderr, "[tillvane] 已写入演示商品与会员\n");

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) {
      answer(std::unexpected("malformed line: expected NAME<TAB>ARGS-JSON"));
      continue;
    }
    invoke_command(app, std::string_view(line).substr(0, tab),
                   std::string_view(line).substr(tab + 1), answer);
  }
  return 0;
}
