/*
 * These helpers support the tests: throwaway directories, environment overrides restored on exit,
 * and a fixed time zone. DbFixture pairs a fixed clock with a fresh database in its temp
 * directory. It runs commands asynchronously through invoke_command and records each reply in a
 * shared PendingReply, which call() waits on. run_host and run_cmdhost spawn the real command
 * host, feed it stdin from a file and collect its stdout reply lines and stderr log lines once it
 * exits.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <thread>

// The name mixes random_device with rand so that parallel test processes get distinct directories.
TempDir::TempDir() {
  std::random_device rd;
  path = std::filesystem::temp_directory_path() /
         ("tillvane-test-" + std::to_string(rd()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(path);
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The earlier value is remembered so the destructor can restore it, or unset the variable when
// there was none.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* v = std::getenv(name)) old_ = v, had_ = true;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// tzset makes the new zone take effect in this process, so times formatted from the fixed clock
// are the same on every machine.
void use_test_time_zone() {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
}

// The zone is set before the clock, so the clock's local time reads as intended.
void DbFixture::SetUp() {
  use_test_time_zone();
  app.clock = fixed_clock(kNoonMay1);
  auto c = open_db(tmp.file("data/test.db"));
  ASSERT_TRUE(c.has_value()) << c.error();
  db.conn = std::move(*c);
}

// Returns "no reply" when nothing arrives within the limit.
std::string PendingReply::wait(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu);
  cv.wait_for(lk, limit, [this] { return text.has_value(); });
  return text.value_or("no reply");
}

bool PendingReply::arrived() {
  std::lock_guard lk(mu);
  return text.has_value();
}

// Returns once the marker job posted to the printing queue has run, or after 60 seconds.
void wait_for_printing(App& app) {
  auto done = std::make_shared<PendingReply>();
  app.printing.post([done](const std::atomic<bool>&) {
    std::lock_guard lk(done->mu);
    done->text = "done";
    done->cv.notify_all();
  });
  done->wait(std::chrono::seconds(60));
}

// The callback may run on another thread, so text is set under the lock. The shared_ptr keeps the
// reply alive even if the caller drops it first.
std::shared_ptr<PendingReply> DbFixture::start(std::string_view name, std::string_view args_json) {
  auto p = std::make_shared<PendingReply>();
  invoke_command(app, name, args_json, [p](CmdResult r) {
    std::lock_guard lk(p->mu);
    p->text = r ? "ok " + *r : "err " + r.error();
    p->cv.notify_all();
  });
  return p;
}

std::string DbFixture::call(std::string_view name, std::string_view args_json) {
  return start(name, args_json)->wait();
}

void DbFixture::exec(const char* sql) {
  auto r = exec_sql(db.conn.get(), sql);
  ASSERT_TRUE(r.has_value()) << r.error();
}

// These three helpers all read column 0 of the first row, and they expect the query to yield a
// row.
double DbFixture::scalar_f64(const char* sql) {
  auto st = Stmt::prepare(db.conn.get(), sql);
  EXPECT_TRUE(st.has_value());
  auto r = st->step();
  EXPECT_TRUE(r && *r) << sql;
  return st->col_f64(0);
}

int64_t DbFixture::scalar_i64(const char* sql) {
  auto st = Stmt::prepare(db.conn.get(), sql);
  EXPECT_TRUE(st.has_value());
  auto r = st->step();
  EXPECT_TRUE(r && *r) << sql;
  return st->col_i64(0);
}

std::string DbFixture::scalar_text(const char* sql) {
  auto st = Stmt::prepare(db.conn.get(), sql);
  EXPECT_TRUE(st.has_value());
  auto r = st->step();
  EXPECT_TRUE(r && *r) << sql;
  return st->col_text(0);
}

namespace {

// getline splits on '\n' only, so any '\r' stays in the line.
std::vector<std::string> lines_of_file(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

// Stdin comes from a file holding the whole input, and stdout and stderr go to files that are read
// after the host exits. The loop checks waitpid without blocking every 5 ms.
HostRun run_host(const std::filesystem::path& data_dir, const std::string& input) {
  TempDir io;
  std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string dir = data_dir.string();
  char* argv[] = {const_cast<char*>(TILLVANE_CMDHOST), const_cast<char*>("--data-dir"), dir.data(),
                  nullptr};
  pid_t pid = -1;
  HostRun run;
  if (posix_spawn(&pid, TILLVANE_CMDHOST, &fa, nullptr, argv, environ) == 0) {
    // A host that hangs is killed well past any sound run, and the run fails.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int ws = 0;
    for (;;) {
      pid_t r = waitpid(pid, &ws, WNOHANG);
      // Stops once the child has been reaped, or on a waitpid error other than an interrupted
      // call.
      if (r == pid || (r < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() > give_up) {
        kill(pid, SIGKILL);
        waitpid(pid, &ws, 0);
        run.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A host that died from a signal, including the kill for hanging, gets status -1.
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  run.replies = lines_of_file(out);
  run.log = lines_of_file(err);
  return run;
}

// Any exit status other than 0 fails the calling test, but the replies are still returned.
std::vector<std::string> run_cmdhost(const std::string& data_dir, const std::string& input) {
  HostRun run = run_host(data_dir, input);
  EXPECT_EQ(run.status, 0) << TILLVANE_CMDHOST << " --data-dir " << data_dir;
  return run.replies;
}
