// The printing commands end to end: in process with a fixed clock, and through the command host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "json/json_value.h"
#include "print/gbk.h"
#include "support/fake_printer.h"
#include "support/test_support.h"

// posix_spawn needs the parent environment to hand on to the command host.
extern char** environ;

namespace {

using namespace std::string_literals;

// Header (initialise, centre, double size), then the store name, then normal size, left.
std::string doc(std::string_view store, std::string_view body) {
  // Both the store name and the body go through gbk_encode, so the expected bytes are exactly what
  // the printer receives.
  return "\x1B@\x1B"
         "a\x00\x1B"
         "a\x01\x1D!\x11"s +
         gbk_encode(store) +
         "\n\x1D!\x00\x1B"
         "a\x00"s +
         gbk_encode(body) +
         "\x1B"
         "d\x03\x1DV\x01"s;
}

// These are the exact bytes open_drawer is expected to send as its own document.
const std::string kPulse = "\x1Bp\x00\x19\xFA"s;

// The target is pasted in without JSON escaping, so it must not contain quotes or backslashes.
std::string net_cfg(const std::string& target, int copies = 1) {
  return R"({"cfg":{"kind":"network","target":")" + target +
         R"(","width":32,"store_name":"琉泽","footer":"谢谢","copies":)" + std::to_string(copies) +
         "}}";
}

// The store name is absent here because doc() puts it in the header.
std::string test_page_body(const std::string& target, std::string_view now) {
  std::string dashes(32, '-');
  return dashes + "\n打印机连接测试\n端口 " + target + "\n时间 " + std::string(now) + "\n" +
         dashes + "\n打印正常，可以开始收银\n";
}

struct PrintCmdTest : DbFixture {};

// Copies is set to 3, yet the printer receives exactly two documents on separate connections: the
// test page once, then the drawer pulse. The time comes from the fixture's fixed clock.
TEST_F(PrintCmdTest, TestPageAndDrawerReachThePrinter) {
  FakePrinter printer;
  ASSERT_EQ(call("set_printer", net_cfg(printer.target(), 3)), "ok null");
  EXPECT_EQ(call("print_test", "{}"), "ok null");  // once, whatever copies says
  EXPECT_EQ(call("open_drawer", "{}"), "ok null");
  EXPECT_EQ(printer.wait_for(2),
            (std::vector<std::string>{
                doc("琉泽", test_page_body(printer.target(), "2024-05-01 12:00:00")), kPulse}));
}

// Without a prior set_printer, both commands fail with the unconfigured-port text.
TEST_F(PrintCmdTest, UnconfiguredPrinter) {
  EXPECT_EQ(call("print_test", "{}"), "err 尚未配置打印机端口");
  EXPECT_EQ(call("open_drawer", "{}"), "err 尚未配置打印机端口");
}

// The command host in a child process, one call a line.
class CmdHost {
 public:
  // O_CLOEXEC keeps the parent's pipe ends out of the child, and dup2 onto fds 0 and 1 gives the
  // child its own copies without that flag. Stderr is inherited.
  explicit CmdHost(const std::string& dir) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string data_dir = dir;
    char* argv[] = {const_cast<char*>(TILLVANE_CMDHOST), const_cast<char*>("--data-dir"),
                    data_dir.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, TILLVANE_CMDHOST, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends were closed above, so closing to_ later gives the host end-of-file on
    // stdin, and reading from_ sees end-of-file when the host exits.
    to_ = in[1];
    from_ = out[0];
  }
  // Closing stdin first lets the host see end-of-file and exit. Otherwise waitpid below would
  // block for good.
  ~CmdHost() {
    ::close(to_);
    int st;
    ::waitpid(pid_, &st, 0);
    ::close(from_);
  }
  // One answer line, or "timeout" when none comes within 20 s.
  std::string call(const std::string& name, const std::string& args) {
    // A read can return part of a line or several lines, so surplus bytes stay in buf_ for the
    // next call.
    std::string line = name + "\t" + args + "\n";
    EXPECT_EQ(::write(to_, line.data(), line.size()), ssize_t(line.size()));
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string answer = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return answer;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return "timeout";
      char chunk[4096];
      ssize_t k = ::read(from_, chunk, sizeof chunk);
      // End-of-file or a read error means the host is gone.
      if (k <= 0) return "closed";
      buf_.append(chunk, size_t(k));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

// A real host process uses its own clock, so the time is read back from the page. The 19
// characters match the "YYYY-MM-DD HH:MM:SS" form, and ASCII bytes are the same in GBK.
TEST(PrintCmdHost, TestPageDrawerAndASilentPrinter) {
  TempDir tmp;
  CmdHost host(tmp.path.string());
  FakePrinter printer;
  ASSERT_EQ(host.call("set_printer", net_cfg(printer.target())), "ok null");
  EXPECT_EQ(host.call("print_test", "{}"), "ok null");
  EXPECT_EQ(host.call("open_drawer", "{}"), "ok null");
  auto docs = printer.wait_for(2);
  ASSERT_EQ(docs.size(), 2u);
  // The page carries the host's own clock: read its time back, check the rest exactly.
  std::string marker = gbk_encode("时间 ");
  size_t at = docs[0].find(marker);
  ASSERT_NE(at, std::string::npos);
  std::string now = docs[0].substr(at + marker.size(), 19);
  EXPECT_EQ(docs[0], doc("琉泽", test_page_body(printer.target(), now)));
  EXPECT_EQ(docs[1], kPulse);

  HangingPrinter silent;
  ASSERT_EQ(host.call("set_printer", net_cfg(silent.target())), "ok null");
  // Through the host the error text arrives JSON-quoted, unlike the in-process call. The connect
  // waits for the host's own time-out.
  EXPECT_EQ(host.call("open_drawer", "{}"),
            "err \"连接打印机 " + silent.target() + " 失败：Connection timed out (os error 110)\"");
  // The host still answers after the failed send and keeps the network config.
  EXPECT_TRUE(host.call("get_printer", "{}").starts_with("ok {\"kind\":\"network\""));
}

}  // namespace
