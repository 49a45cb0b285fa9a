// tillvane-cmdhost --data-dir DIR: start-up on DIR, then the dispatcher, one call a line.
// Standard output carries the replies alone; the log lines ("[tillvane] ...") that start-up and
// the commands write to standard output go to standard error here.
// In:  NAME<TAB>ARGS-JSON        Out: ok <reply JSON>  |  err <error text as a JSON string>
#include <unistd.h>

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

void answer(std::FILE* out, const CmdResult& r) {
  std::string line;
  if (r) {
    line = "ok " + *r;
  } else {
    line = "err ";
    write_str(line, r.error());
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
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

  std::fflush(stdout);
  std::FILE* replies = fdopen(dup(STDOUT_FILENO), "w");
  if (!replies || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "cannot set up standard output\n");
    return 1;
  }
  auto reply = [replies](CmdResult r) { answer(replies, r); };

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
      reply(std::unexpected("malformed line: expected NAME<TAB>ARGS-JSON"));
      continue;
    }
    invoke_command(app, std::string_view(line).substr(0, tab),
                   std::string_view(line).substr(tab + 1), reply);
  }
  return 0;
}
