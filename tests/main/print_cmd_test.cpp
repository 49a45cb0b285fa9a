// The printing commands end to end: in process with a fixed clock, and through the command host.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "json/json_value.h"
#include "print/gbk.h"
#include "print/print_job.h"
#include "support/fake_printer.h"
#include "support/test_support.h"

using testing::HasSubstr;

// Lets posix_spawn hand the test's environment to the command host.
extern char** environ;

namespace {

using namespace std::string_literals;

// Header (initialise, centre, double size), then the store name, then normal size, left.
std::string doc(std::string_view store, std::string_view body) {
  // Only the store name and the body are converted to GBK. The bytes around them are fixed, so
  // every document starts and ends the same way.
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

// The exact bytes open_drawer sends, compared as a whole document of its own.
const std::string kPulse = "\x1Bp\x00\x19\xFA"s;

// Width, store name and footer are fixed, and the expected receipts depend on them. kind "port"
// with a file path as target is how FifoPrinter plugs in.
std::string net_cfg(const std::string& target, int copies = 1, std::string_view kind = "network") {
  return R"({"cfg":{"kind":")" + std::string(kind) + R"(","target":")" + target +
         R"(","width":32,"store_name":"琉泽","footer":"谢谢","copies":)" + std::to_string(copies) +
         "}}";
}

std::string test_page_body(const std::string& target, std::string_view now) {
  std::string dashes(32, '-');
  return dashes + "\n打印机连接测试\n端口 " + target + "\n时间 " + std::string(now) + "\n" +
         dashes + "\n打印正常，可以开始收银\n";
}

constexpr const char* kSale =
    R"({"req":{"items":[{"id":"g1","name":"猫粮","price":39.9,"qty":2,"unit":"袋"},)"
    R"({"id":"g2","name":"Toy","price":10,"qty":1.5}],"pay_method":"cash","paid":100}})";

// The caller counts the blanks so the line fills width 32: "  39.90 x2" is 10 columns, plus 17
// blanks, plus "79.80" (5) = 32. "合计" takes 4 columns, so it needs 23 blanks.
std::string pad(std::string_view left, std::string_view right, size_t blanks) {
  return std::string(left) + std::string(blanks, ' ') + std::string(right) + "\n";
}

// The receipt of kSale at width 32 with the footer of net_cfg.
std::string sale_receipt_body(const std::string& client_no, const std::string& created_at) {
  std::string dashes = std::string(32, '-') + "\n";
  return dashes + "猫粮\n" + pad("  39.90 x2", "79.80", 17) + "Toy\n" +
         pad("  10.00 x1.50", "15.00", 14) + dashes + pad("合计", "94.80", 23) +
         pad("应收", "94.80", 23) + pad("实收", "100.00", 22) + "支付方式：现金\n" +
         pad("找零", "5.20", 24) + dashes + "单号 " + client_no + "\n时间 " + created_at +
         "\n谢谢\n";
}

// A field of a reply's JSON object.
std::string field(std::string_view reply, std::string_view key) {
  // Skips the "ok " prefix and parses from the first brace.
  auto v = parse_json(reply.substr(reply.find('{')), KeyOrder::SortedLastWins);
  const JVal* f = v ? v->root().find(key) : nullptr;
  // Gives an empty string when the reply does not parse or lacks the key.
  return f ? std::string(f->str()) : "";
}

struct PrintCmdTest : DbFixture {};

TEST_F(PrintCmdTest, TestPageAndDrawerReachThePrinter) {
  FakePrinter printer;
  ASSERT_EQ(call("set_printer", net_cfg(printer.target(), 3)), "ok null");
  EXPECT_EQ(call("print_test", "{}"), "ok null");  // once, whatever copies says
  EXPECT_EQ(call("open_drawer", "{}"), "ok null");
  // One document per connection: the test page first, then the pulse.
  EXPECT_EQ(printer.wait_for(2),
            (std::vector<std::string>{
                doc("琉泽", test_page_body(printer.target(), "2024-05-01 12:00:00")), kPulse}));
}

TEST_F(PrintCmdTest, UnconfiguredPrinter) {
  EXPECT_EQ(call("print_test", "{}"), "err 尚未配置打印机端口");
  EXPECT_EQ(call("open_drawer", "{}"), "err 尚未配置打印机端口");
  // The sale itself is stored even with no printer configured; only printing is refused.
  std::string no = field(call("checkout", kSale), "client_no");
  EXPECT_EQ(call("print_receipt", R"({"clientNo":")" + no + R"("})"), "err 尚未配置打印机端口");
}

TEST_F(PrintCmdTest, ListPortsAnswersAnArrayOfPortNames) {
  std::string r = call("list_ports", "{}");
  EXPECT_TRUE(r.starts_with(R"(ok [")") && r.ends_with(R"("])")) << r;
  EXPECT_THAT(r, HasSubstr(R"(\\\\.\\)"));
}

TEST_F(PrintCmdTest, ReceiptOfAStoredSaleInEveryCopy) {
  FakePrinter printer;
  ASSERT_EQ(call("set_printer", net_cfg(printer.target(), 7)), "ok null");  // 7 copies print 3
  std::string sale = call("checkout", kSale);
  ASSERT_TRUE(sale.starts_with("ok ")) << sale;
  std::string no = field(sale, "client_no");
  EXPECT_EQ(call("print_receipt", R"({"clientNo":")" + no + R"("})"), "ok null");
  std::string want = doc("琉泽", sale_receipt_body(no, "2024-05-01 12:00:00"));
  EXPECT_EQ(printer.wait_for(3), (std::vector<std::string>{want, want, want}));

  // A number that matches no stored order is named back in the error.
  EXPECT_EQ(call("print_receipt", R"({"clientNo":"ZQV-0-000009-20240501"})"),
            "err 未找到订单 ZQV-0-000009-20240501");
  EXPECT_EQ(
      call("print_receipt", "{}"),
      "err invalid args `clientNo` for command `print_receipt`: command print_receipt missing "
      "required key clientNo");
  // Only the 500 newest orders can be printed.
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
          INSERT INTO local_orders(client_no, items_json, pay_method, created_at)
          SELECT 'X-' || i, '[]', 'cash', '2024-05-02 00:00:00' FROM n)");
  EXPECT_EQ(call("print_receipt", R"({"clientNo":")" + no + R"("})"), "err 未找到订单 " + no);
  EXPECT_EQ(call("print_receipt", R"({"clientNo":"X-1"})"), "ok null");
}

TEST_F(PrintCmdTest, FirstFailedCopyStopsTheRest) {
  FakePrinter once(1);  // accepts one connection, then refuses
  ASSERT_EQ(call("set_printer", net_cfg(once.target(), 3)), "ok null");
  // A receipt larger than the send buffer (at most 4 MiB) and the unaccepted receive buffer: the
  // first copy ends only after the printer took the connection.
  exec(R"(INSERT INTO local_orders(client_no, items_json, pay_method, created_at)
          VALUES('BIG', '[{"name":"' || hex(zeroblob(4000000)) || '"}]', 'cash', '2024-05-01'))");
  // The second copy's connection is refused, and that error ends the job before a third copy is
  // tried.
  EXPECT_EQ(call("print_receipt", R"({"clientNo":"BIG"})"),
            "err 连接打印机 " + once.target() + " 失败：Connection refused (os error 111)");
  auto docs = once.wait_for(1);
  ASSERT_EQ(docs.size(), 1u);
  // The hex of 4,000,000 zero bytes is 8,000,000 characters, so the one copy that arrived is
  // larger than that.
  EXPECT_GT(docs[0].size(), 8000000u);
}

// A FIFO standing for a port printer that takes bytes only when the test reads them.
struct FifoPrinter {
  std::string path;
  int fd = -1;
  explicit FifoPrinter(std::string p) : path(std::move(p)) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening the FIFO for both reading and writing makes open return at once instead of waiting
    // for a writer. Non-blocking reads let read_until poll without hanging.
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // a reader for every job
  }
  ~FifoPrinter() { ::close(fd); }
  // True once a job has begun writing (the bytes stay unread).
  bool written() const {
    pollfd p{fd, POLLIN, 0};
    // Waits up to 10 s for the first bytes of a job.
    return ::poll(&p, 1, 10000) > 0;
  }
  std::string cfg() const { return net_cfg(path, 1, "port"); }
  // Reads what is there until `done()` holds and nothing more comes, or 30 s pass.
  std::string read_until(const std::function<bool()>& done) {
    std::string out;
    char buf[65536];
    // Polls every 10 ms, up to 3000 times (30 s). Once done() holds, three empty polls in a row
    // end the loop, and any new data resets that count.
    for (int quiet = 0, waits = 0; quiet < 3 && waits < 3000; ++waits) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        ssize_t k = ::read(fd, buf, sizeof buf);
        if (k > 0) out.append(buf, size_t(k)), quiet = 0;
      } else if (done()) {
        ++quiet;
      }
    }
    return out;
  }
};

// An order whose receipt is far larger than a pipe holds, so writing it stalls on the FIFO.
void insert_big_order(DbFixture& f) {
  // Hex of 4,000,000 zero bytes makes a name of 8,000,000 characters, far beyond the FIFO's
  // buffer.
  f.exec(R"(INSERT INTO local_orders(client_no, items_json, pay_method, created_at)
            VALUES('BIG', '[{"name":"' || hex(zeroblob(4000000)) || '"}]', 'cash', '2024-05-01'))");
}

TEST_F(PrintCmdTest, PrintoutsKeepTheirOrderAndLeaveDbFree) {
  FifoPrinter fifo(tmp.file("printer.fifo"));
  ASSERT_EQ(call("set_printer", fifo.cfg()), "ok null");
  insert_big_order(*this);
  std::string no = field(call("checkout", kSale), "client_no");
  // Five printouts are queued in this order. The first pulse fits the FIFO and finishes, and then
  // the big receipt stalls the queue.
  auto first = start("open_drawer", "{}");
  auto big = start("print_receipt", R"({"clientNo":"BIG"})");
  auto drawer = start("open_drawer", "{}");
  auto page = start("print_test", "{}");
  auto receipt = start("print_receipt", R"({"clientNo":")" + no + R"("})");
  // The big receipt waits for the printer: the store serves other commands meanwhile.
  EXPECT_EQ(first->wait(), "ok null");
  // get_printer and checkout must still answer while a printout is stalled, which shows the
  // database is not held during printing.
  EXPECT_TRUE(call("get_printer", "{}").starts_with("ok {\"kind\":\"port\"")) << "Db is held";
  EXPECT_TRUE(call("checkout", kSale).starts_with("ok {")) << "Db is held";
  // The big receipt stays unanswered until the test reads the FIFO.
  EXPECT_FALSE(big->arrived());

  std::string data = fifo.read_until([&] { return receipt->arrived(); });
  for (auto* r : {&big, &drawer, &page, &receipt}) EXPECT_EQ((*r)->wait(), "ok null");
  std::string tail = kPulse + doc("琉泽", test_page_body(fifo.path, "2024-05-01 12:00:00")) +
                     doc("琉泽", sale_receipt_body(no, "2024-05-01 12:00:00"));
  ASSERT_GT(data.size(), 8000000u);
  // The data starts with the first pulse, directly followed by the start of the big receipt.
  EXPECT_TRUE(data.starts_with(kPulse + "\x1B@")) << "the first drawer pulse, then the big receipt";
  EXPECT_EQ(data.substr(data.size() - tail.size()), tail);
  // The second pulse starts exactly where the tail begins. So nothing else landed inside the big
  // receipt, and the rest came out in the order it was queued.
  EXPECT_EQ(data.find(kPulse, 1), data.size() - tail.size()) << "a printout was interleaved";
}

TEST_F(PrintCmdTest, ShutdownStopsAStalledPrintoutAndDropsTheQueue) {
  FifoPrinter fifo(tmp.file("printer.fifo"));
  ASSERT_EQ(call("set_printer", fifo.cfg()), "ok null");
  insert_big_order(*this);
  auto big = start("print_receipt", R"({"clientNo":"BIG"})");
  auto drawer = start("open_drawer", "{}");
  // Makes sure the big receipt is already writing before shutdown, so it is cancelled mid-write
  // and not merely dropped from the queue.
  ASSERT_TRUE(fifo.written());
  app.printing.shutdown();
  // Zero wait: shutdown must have answered the stalled job by the time it returns.
  EXPECT_EQ(big->wait(std::chrono::milliseconds(0)),
            "err 写入端口失败：Operation canceled (os error 125)");
  EXPECT_FALSE(drawer->arrived());
  std::string data = fifo.read_until([] { return true; });
  // Only the start of the big receipt reached the FIFO; the queued pulse was never sent.
  EXPECT_TRUE(data.starts_with("\x1B@") && data.find(kPulse) == std::string::npos) << data.size();
}

TEST(ReceiptCopies, ClampedToOneToThree) {
  const std::pair<int64_t, int64_t> cases[] = {{-4, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 3}};
  for (auto [copies, n] : cases) EXPECT_EQ(receipt_copies(copies), n) << copies;
}

// The command host in a child process, one call a line.
class CmdHost {
 public:
  // Both pipes are close-on-exec. The duplicates on 0 and 1 made in the child do not carry that
  // flag, so only they survive into the host.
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
    to_ = in[1];
    from_ = out[0];
  }
  ~CmdHost() {
    ::close(to_);
    int st;
    ::waitpid(pid_, &st, 0);
    ::close(from_);
  }
  // One answer line, or "timeout" when none comes within 20 s.
  std::string call(const std::string& name, const std::string& args) {
    std::string line = name + "\t" + args + "\n";
    EXPECT_EQ(::write(to_, line.data(), line.size()), ssize_t(line.size()));
    // Bytes after the first newline stay in buf_ for the next call. End of file answers "closed".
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
      if (k <= 0) return "closed";
      buf_.append(chunk, size_t(k));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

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
  // The host's clock is not fixed. The 19 characters after the GBK marker are its time, and the
  // rest of the page is checked exactly against it.
  std::string now = docs[0].substr(at + marker.size(), 19);
  EXPECT_EQ(docs[0], doc("琉泽", test_page_body(printer.target(), now)));
  EXPECT_EQ(docs[1], kPulse);

  HangingPrinter silent;
  ASSERT_EQ(host.call("set_printer", net_cfg(silent.target())), "ok null");
  // The host wraps error text in JSON quotes, unlike the in-process call. After the timeout it
  // still answers get_printer.
  EXPECT_EQ(host.call("open_drawer", "{}"),
            "err \"连接打印机 " + silent.target() + " 失败：Connection timed out (os error 110)\"");
  EXPECT_TRUE(host.call("get_printer", "{}").starts_with("ok {\"kind\":\"network\""));
}

TEST(PrintCmdHost, SaleThenReceipt) {
  TempDir tmp;
  CmdHost host(tmp.path.string());
  FakePrinter printer;
  ASSERT_EQ(host.call("set_printer", net_cfg(printer.target())), "ok null");
  std::string sale = host.call("checkout", kSale);
  ASSERT_TRUE(sale.starts_with("ok ")) << sale;
  std::string no = field(sale, "client_no");
  EXPECT_EQ(host.call("print_receipt", R"({"clientNo":")" + no + R"("})"), "ok null");
  // created_at comes from the sale's reply, because the host runs on its real clock.
  EXPECT_EQ(printer.wait_for(1), std::vector<std::string>{doc(
                                     "琉泽", sale_receipt_body(no, field(sale, "created_at")))});
}

}  // namespace
