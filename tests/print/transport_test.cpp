#include "print/transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fake_printer.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr SendLimits kShort{300ms, 300ms};

// "ok", or the error text the page would see.
std::string sent(const Status& r) {
  return r ? "ok" : r.error();
}

PrinterCfg net(std::string target) {
  PrinterCfg c;
  c.kind = "network";
  c.target = std::move(target);
  return c;
}

PrinterCfg port(std::string target) {
  PrinterCfg c;
  c.target = std::move(target);
  return c;
}

TEST(Transport, NetworkPrinterGetsEachDocumentOnItsOwnConnection) {
  FakePrinter printer;
  std::string doc("\x1B@hello\x00world", 13);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sent(send_to_printer(net(printer.target()), doc, kShort)), "ok");
  EXPECT_EQ(printer.wait_for(3), (std::vector<std::string>{doc, doc, doc}));
}

// Once the printer took the connection, its reset is a failed write, never a failed connect; the
// reset can land before or after the connect is seen to finish, so several tries cover both.
TEST(Transport, PrinterThatResetsAfterAcceptingIsAWriteFailure) {
  ResettingPrinter printer;
  std::string doc(16 << 20, 'x');  // more than the socket buffers hold
  for (int i = 0; i < 40; ++i) {
    auto r = send_to_printer(net(printer.target()), doc, kShort);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("写入失败：")) << r.error();
  }
}

TEST(Transport, BadTargetsGetTheirTexts) {
  FakePrinter refusing(0);  // stops listening at once
  const struct {
    PrinterCfg cfg;
    std::string err;
  } cases[] = {
      {net(""), "尚未配置打印机端口"},
      {net(" \t\u3000 "), "尚未配置打印机端口"},
      {port("  "), "尚未配置打印机端口"},
      {net("127.0.0.1"), "连接打印机 127.0.0.1 失败：invalid socket address"},
      {net("127.0.0.1:70000"), "连接打印机 127.0.0.1:70000 失败：invalid port value"},
      {net("127.0.0.1:"), "连接打印机 127.0.0.1: 失败：invalid port value"},
      {net("printer:x"), "连接打印机 printer:x 失败：invalid port value"},
      {net(refusing.target()),
       "连接打印机 " + refusing.target() + " 失败：Connection refused (os error 111)"},
      {port("/nonexistent/lp9"),
       "打开端口 /nonexistent/lp9 失败：No such file or directory (os error 2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sent(send_to_printer(c.cfg, "x", kShort)), c.err) << c.cfg.target;
  // "Network" is not the network kind: the target is a port path.
  PrinterCfg capital = net("127.0.0.1:1");
  capital.kind = "Network";
  EXPECT_EQ(sent(send_to_printer(capital, "x", kShort)),
            "打开端口 127.0.0.1:1 失败：No such file or directory (os error 2)");
}

TEST(Transport, ConnectToASilentPrinterTimesOut) {
  HangingPrinter silent;
  EXPECT_EQ(sent(send_to_printer(net(silent.target()), "x", kShort)),
            "连接打印机 " + silent.target() + " 失败：Connection timed out (os error 110)");
  // Told to stop (the program is ending): the wait gives up long before its time-out.
  std::atomic<bool> stop{true};
  SendLimits stopping{std::chrono::hours(1), std::chrono::hours(1), &stop};
  EXPECT_EQ(sent(send_to_printer(net(silent.target()), "x", stopping)),
            "连接打印机 " + silent.target() + " 失败：Operation canceled (os error 125)");
}

TEST(Transport, WriteToAPrinterThatStopsReadingTimesOut) {
  uint16_t p = 0;
  int listener = listen_loopback(4, &p);  // accepted by the kernel, never read
  ASSERT_GE(listener, 0);
  std::string big(64 << 20, 'x');
  EXPECT_EQ(sent(send_to_printer(net("127.0.0.1:" + std::to_string(p)), big, kShort)),
            "写入失败：Connection timed out (os error 110)");
  ::close(listener);
}

TEST(Transport, FifoPortReceivesTheExactBytes) {
  TempDir tmp;
  std::string fifo = tmp.file("lp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader the open fails at once instead of waiting.
  EXPECT_EQ(sent(send_to_printer(port(fifo), "x", kShort)),
            "打开端口 " + fifo + " 失败：No such device or address (os error 6)");

  std::string got;
  int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rd, 0);
  std::thread reader([&] {
    ::fcntl(rd, F_SETFL, 0);
    char buf[4096];
    auto end = std::chrono::steady_clock::now() + 10s;
    while (got.size() < 200000 && std::chrono::steady_clock::now() < end) {
      ssize_t k = ::read(rd, buf, sizeof buf);
      if (k > 0) got.append(buf, size_t(k));
      if (k == 0) std::this_thread::sleep_for(1ms);  // no writer yet
      if (k < 0) break;
    }
  });
  std::string doc;
  for (int i = 0; i < 200000; ++i) doc.push_back(char(i * 7));
  EXPECT_EQ(sent(send_to_printer(port(fifo), doc, SendLimits{})), "ok");
  reader.join();
  ::close(rd);
  EXPECT_EQ(got, doc);
}

TEST(Transport, FifoWhoseReaderLeftFailsWithoutSigpipe) {
  TempDir tmp;
  std::string fifo = tmp.file("lp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int wr = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // keeps the open from failing
  ASSERT_GE(rd, 0);
  ASSERT_GE(wr, 0);
  std::thread closer([&] {
    // Only once the sender has opened and filled the pipe, however slow the machine: then the
    // writer gets EPIPE, not a signal.
    for (int queued = 0; queued < 4096;) {
      std::this_thread::sleep_for(5ms);
      if (::ioctl(rd, FIONREAD, &queued) != 0) break;
    }
    ::close(rd);
  });
  auto err = send_to_printer(port(fifo), std::string(1 << 20, 'x'), SendLimits{});
  closer.join();
  ::close(wr);
  EXPECT_EQ(sent(err), "写入端口失败：Broken pipe (os error 32)");
}

TEST(Transport, PortThatStopsTakingBytesTimesOut) {
  TempDir tmp;
  std::string fifo = tmp.file("lp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // a reader that never reads
  ASSERT_GE(rd, 0);
  EXPECT_EQ(sent(send_to_printer(port(fifo), std::string(1 << 20, 'x'), kShort)),
            "写入端口失败：Connection timed out (os error 110)");
  ::close(rd);
}

TEST(Transport, FilesAndFoldersAreNotPrinters) {
  TempDir tmp;
  std::string file = tmp.file("receipt.txt");
  std::ofstream(file) << "keep me";
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(sent(send_to_printer(port(file), "\x1B@x", kShort)),
            "打开端口 " + file + " 失败：not a printer device");
  EXPECT_EQ(sent(send_to_printer(port(tmp.path.string()), "x", kShort)),
            "打开端口 " + tmp.path.string() + " 失败：not a printer device");
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
  // A character device qualifies.
  EXPECT_EQ(sent(send_to_printer(port("/dev/null"), "x", kShort)), "ok");
}

TEST(Transport, PortNamesMapToLinuxDevices) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(\\.\USB001)", "/dev/usb/lp0"},
      {R"(\\.\USB002)", "/dev/usb/lp1"},
      {R"(\\.\usb003)", "/dev/usb/lp2"},
      {R"(\\.\LPT1)", "/dev/lp0"},
      {"LPT1", "/dev/lp0"},
      {R"(\\.\USB004)", R"(\\.\USB004)"},
      {"/dev/ttyS0", "/dev/ttyS0"},
      {" LPT1", " LPT1"},
  };
  for (auto [target, path] : cases) EXPECT_EQ(port_device_path(target), path) << target;
  bool any = false;
  for (const char* d : {"/dev/usb/lp0", "/dev/usb/lp1", "/dev/usb/lp2", "/dev/lp0"})
    any = any || std::filesystem::exists(d);
  if (!any) {
    EXPECT_EQ(list_ports(), std::vector<std::string>{R"(\\.\USB001)"});
  }
}

}  // namespace
