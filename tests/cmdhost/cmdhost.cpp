// tillvane-cmdhost --data-dir DIR: start-up on DIR, then the dispatcher, one call a line.
// Start-up and account log lines ("[tillvane] ...") share standard output with the replies.
// In:  NAME<TAB>ARGS-JSON        Out: ok <reply JSON>  |  err <error text as a JSON string>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "db/db.h"
#include "json/json_write.h"
#include "main/dispatch.h"
#include "main/startup.h"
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
  FakePlatform platform;
  app.platform = &platform;

  if (auto r = setup_store(app, dir); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }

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
