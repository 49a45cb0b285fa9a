// tillvane-cmdhost --data-dir DIR: start-up on DIR, then the dispatcher, one call a line.
// Standard output carries the replies alone; the log lines ("[tillvane] ...") that start-up and
// the commands write to standard output go to standard error here.
// In:  NAME<TAB>ARGS-JSON        Out: ok <reply JSON>  |  err <error text as a JSON string>
// Each call is answered before the next line is read, tasks included. --update-feed URL (repeated)
// and --update-pubkey B64 replace the built-in update settings. After an installed update the
// host starts the new program file in its place, with the same arguments; lines sent after that
// reply reach the new program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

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

// Serves the calls; returns the exit status, or sets `restart` to the program to start next.
int serve(int argc, char** argv, std::string* restart) {
  std::string dir;
  std::vector<std::string> feeds;
  std::optional<std::string> pubkey;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--update-feed") == 0) feeds.emplace_back(argv[i + 1]);
    if (std::strcmp(argv[i], "--update-pubkey") == 0) pubkey = argv[i + 1];
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: tillvane-cmdhost --data-dir DIR\n");
    return 2;
  }

  std::fflush(stdout);
  std::FILE* replies = fdopen(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), "w");
  if (!replies || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "cannot set up standard output\n");
    return 1;
  }
  auto reply = [replies](CmdResult r) { answer(replies, r); };

  Db db;
  App app{db};
  FakePlatform platform;
  app.platform = &platform;
  if (!feeds.empty()) app.update.feeds = feeds;
  if (pubkey) app.update.pubkey = *pubkey;
  // Tasks end before the platform they post to.
  struct StopTasks {
    App& a;
    ~StopTasks() {
      a.tasks.shutdown();
      a.printing.shutdown();
    }
  } stop_tasks{app};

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
    bool answered = false;
    invoke_command(app, std::string_view(line).substr(0, tab),
                   std::string_view(line).substr(tab + 1), [&](CmdResult r) {
                     answered = true;
                     reply(std::move(r));
                   });
    platform.run_until([&] { return answered; }, std::chrono::hours(1));
    if (platform.restart_exe) {
      // The next program answers on this one's standard output.
      *restart = *platform.restart_exe;
      std::fflush(replies);
      if (dup2(fileno(replies), STDOUT_FILENO) < 0) return 1;
      return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string restart;
  int status = serve(argc, argv, &restart);
  if (restart.empty()) return status;
  std::fflush(nullptr);
  argv[0] = restart.data();
  execv(restart.c_str(), argv);
  std::fprintf(stderr, "cannot start %s: %s\n", restart.c_str(), std::strerror(errno));
  return 1;
}
