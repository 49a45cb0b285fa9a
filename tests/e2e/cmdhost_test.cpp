/*
 * Runs the command host as a separate process on a temporary data folder, feeding it one
 * tab-separated command per line, and checks its ok/err replies, its log lines and the files and
 * rows it leaves behind. Replies come in input order, so reply N answers command line N. slurp and
 * count_in read back what a run wrote, the account file as raw bytes and one count from a database
 * query. Runs on the same folder depend on order, because a later start sees the account file,
 * databases and backups left by the earlier one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/test_support.h"

using testing::HasSubstr;
using testing::StartsWith;

// Seven command lines must give seven replies, including the line with no tab, the broken JSON and
// the unknown name, so each bad line gets its own err reply and the host keeps serving the lines
// after it.
TEST(CommandHost, SaleEndToEnd) {
  TempDir dir;
  auto lines =
      run_cmdhost(dir.path.string(),
                  "checkout\t{\"req\":{\"items\":[{\"id\":\"g01\",\"name\":\"x\",\"price\":10,"
                  "\"qty\":2}],\"pay_method\":\"cash\"}}\n"
                  "device_no\t{}\n"
                  "app_info\t{}\n"
                  "checkout\t{\"req\":{\"items\":[],\"pay_method\":5}}\n"
                  "nonsense\n"
                  "checkout\t{not json\n"
                  "no_such\t{}\n");
  // Start-up may print log lines first; the replies are the lines that start with ok/err.
  std::vector<std::string> replies;
  // rfind(prefix, 0) can only match at position 0, so a log line that merely contains "ok "
  // further in is not taken for a reply.
  for (auto& l : lines)
    if (l.rfind("ok ", 0) == 0 || l.rfind("err ", 0) == 0) replies.push_back(l);
  ASSERT_EQ(replies.size(), 7u);
  // The first sale in a fresh folder gets id 1. Stored items come back with numbers written as
  // floats (price 10 becomes 10.0, qty 2 becomes 2.0) and an explicit null unit. The total of 20.0
  // is 10 x 2 with no discount, and paid comes back as 20.0 although the request sent no paid
  // amount.
  EXPECT_THAT(replies[0], StartsWith(R"(ok {"id":1,"client_no":"ZQV-)"));
  EXPECT_THAT(
      replies[0],
      HasSubstr(
          R"("items_json":"[{\"id\":\"g01\",\"name\":\"x\",\"price\":10.0,\"qty\":2.0,\"unit\":null}]","item_count":1,"total":20.0,"discount":0.0,"payable":20.0,"paid":20.0,"pay_method":"cash")"));
  // substr(3) strips "ok ", so dev is the device number as a JSON string with its quotes; the
  // length check requires the same size as the sample "ZQV-123456".
  std::string dev = replies[1].substr(3);
  EXPECT_EQ(dev.size(), std::string("\"ZQV-123456\"").size()) << dev;
  // Dropping dev's closing quote leaves the opening quote and the device number, so the order
  // number must be that device number followed by -000001-, the first order's sequence.
  EXPECT_THAT(replies[0], HasSubstr("\"client_no\":" + dev.substr(0, dev.size() - 1) + "-000001-"));
  EXPECT_THAT(replies[2], HasSubstr("\"version\":\"2.0.15\""));
  EXPECT_EQ(
      replies[3],
      R"(err "invalid args `req` for command `checkout`: invalid type: integer `5`, expected a string")");
  // A line with no tab cannot be split into name and arguments, so it is refused before any
  // command lookup.
  EXPECT_THAT(replies[4], StartsWith("err \"malformed line"));
  // Unparseable arguments are reported without a key name, since no field was ever reached.
  EXPECT_THAT(replies[5], StartsWith("err \"invalid args for command `checkout`: "));
  EXPECT_EQ(replies[6], R"(err "Command no_such not found")");
}

namespace {

// Binary mode keeps the bytes exactly as written, so the account file can be compared byte for
// byte with no newline translation.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Opens its own connection to the database file and returns column 0 of the first row; the callers
// pass only count(*) queries, which always yield one row.
int64_t count_in(const std::string& db_file, const char* sql) {
  auto c = open_db(db_file);
  auto st = Stmt::prepare(c->get(), sql);
  EXPECT_TRUE(st && st->step().value_or(false));
  return st->col_i64(0);
}

}  // namespace

// The host starts in a folder that does not exist yet, so it must create the data folder and the
// guest database before serving commands. The second run on the same folder then checks what the
// first one persisted.
TEST(CommandHost, StartsOnAnEmptyFolderAndServesAccountsAndBackups) {
  namespace fs = std::filesystem;
  TempDir data;
  fs::path dir = data.path / "fresh";
  std::string guest = (dir / "data/guest.db").string();
  std::string u1 = (dir / "data/u1.db").string();
  // Order matters: the backup is taken while the guest is active, the switch to u1 comes next, and
  // the restore of t1.db runs while u1 is active. The last restore names a path that leaves the
  // backups folder.
  HostRun r = run_host(dir,
                       "account_info\t{}\n"
                       "backup_db\t{\"tag\":\"t1\"}\n"
                       "list_backups\t{}\n"
                       "switch_account\t{\"uid\":\"u1\",\"name\":\"张三\"}\n"
                       "account_info\t{}\n"
                       "restore_backup\t{\"file\":\"t1.db\"}\n"
                       "restore_backup\t{\"file\":\"../t1.db\"}\n");
  ASSERT_EQ(r.status, 0);
  // Exactly three log lines are expected, and log[0] must match exactly, so any extra start-up
  // output fails here.
  ASSERT_EQ(r.log.size(), 3u);
  EXPECT_EQ(r.log[0], "[tillvane] 已写入演示商品与会员");
  EXPECT_TRUE(r.log[1].starts_with("[tillvane] 本地库 " + guest + " 账号 未登录 设备号 ZQV-"))
      << r.log[1];
  // The template holds a six-character sample after the device prefix, so matching its length plus
  // the guest path's length pins the real device number to that same size.
  EXPECT_EQ(r.log[1].size(),
            std::string("[tillvane] 本地库  账号 未登录 设备号 ZQV-123456").size() + guest.size());
  EXPECT_EQ(r.log[2], "[tillvane] 本机数据已归到账号 u1");

  const auto& out = r.replies;
  ASSERT_EQ(out.size(), 7u);
  // The guest shows an empty uid and name, and its db_path is the guest.db created under the new
  // folder.
  EXPECT_TRUE(out[0].starts_with("ok {\"uid\":\"\",\"name\":\"\",\"db_path\":\"" + guest + "\""))
      << out[0];
  EXPECT_TRUE(out[1].starts_with("ok {\"file\":\"t1.db\",\"size\":")) << out[1];
  EXPECT_TRUE(out[2].starts_with("ok [{\"file\":\"t1.db\",")) << out[2];
  EXPECT_TRUE(
      out[3].starts_with("ok {\"uid\":\"u1\",\"name\":\"张三\",\"db_path\":\"" + u1 + "\""));
  // switched is true only when the call changed the active account; the later account_info on u1
  // reports false.
  EXPECT_TRUE(out[3].ends_with("\"is_guest\":false,\"switched\":true}")) << out[3];
  EXPECT_TRUE(out[4].ends_with("\"is_guest\":false,\"switched\":false}")) << out[4];
  // Restoring the backup reports switched true, although the account shown is still u1.
  EXPECT_TRUE(out[5].starts_with("ok {\"uid\":\"u1\",")) << out[5];
  EXPECT_TRUE(out[5].ends_with("\"switched\":true}")) << out[5];
  // A file name with a parent-directory step is refused with an error text, so nothing outside the
  // backups folder is read.
  EXPECT_EQ(out[6], "err \"文件名不合法\"");

  for (const char* p : {"active.json", "data/guest.db", "data/u1.db", "backups/t1.db"})
    EXPECT_TRUE(fs::exists(dir / p)) << p;
  // The account file holds exactly the uid and name of the last switch, with no whitespace and no
  // trailing newline.
  EXPECT_EQ(slurp(dir / "active.json"), R"({"uid":"u1","name":"张三"})");
  EXPECT_EQ(count_in(guest, "SELECT count(*) FROM goods WHERE is_demo=1"), 14);
  // u1.db also holds the 6 demo members once the first run has ended.
  EXPECT_EQ(count_in(u1, "SELECT count(*) FROM members WHERE is_demo=1"), 6);

  // The next start opens the account switched to last, without seeding it.
  r = run_host(dir, "account_info\t{}\n");
  // A single log line: no seeding notice this time, and the ready line names u1's database and
  // account.
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_TRUE(r.log[0].starts_with("[tillvane] 本地库 " + u1 + " 账号 u1 设备号 ZQV-")) << r.log[0];
  EXPECT_EQ(r.replies.size(), 1u);
}

// A directory sitting at guest.db's path cannot be opened as a database. Start-up must then exit
// nonzero, answer no command and log one line beginning with the init-failure text.
TEST(CommandHost, AnUnopenableDatabaseEndsStartUp) {
  TempDir data;
  std::filesystem::create_directories(data.path / "data/guest.db");
  HostRun r = run_host(data.path, "account_info\t{}\n");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.replies.empty());
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_TRUE(r.log[0].starts_with("本地库初始化失败: ")) << r.log[0];
}

// Whatever stands in place of active.json, the host starts on the guest and the accounts' data
// stay whole.
TEST(CommandHost, HostileActiveFileStartsTheGuest) {
  namespace fs = std::filesystem;
  TempDir data;
  fs::path dir = data.path;
  std::string guest = (dir / "data/guest.db").string(), u1 = (dir / "data/u1.db").string();
  // The first run switches to u1 and records one sale there, giving u1.db an order that every
  // later case must leave untouched.
  HostRun first = run_host(dir,
                           "switch_account\t{\"uid\":\"u1\",\"name\":\"张三\"}\n"
                           "checkout\t{\"req\":{\"items\":[{\"id\":\"g01\",\"name\":\"x\","
                           "\"price\":10,\"qty\":1}],\"pay_method\":\"cash\"}}\n");
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(count_in(u1, "SELECT count(*) FROM local_orders"), 1);

  fs::path active = dir / "active.json";
  // put truncates the file and writes the text unchanged. The other cases put a folder, FIFO or
  // symlink in its place, which is why each case first removes whatever the previous one left.
  auto put = [&](const std::string& text) { std::ofstream(active, std::ios::binary) << text; };
  const std::string sound = R"({"uid":"u1","name":"张三"})";
  // opens_u1 defaults to false, so only the sound case expects u1; every other case must fall back
  // to the guest.
  struct {
    const char* what;
    std::function<void()> make;
    bool opens_u1 = false;
  } cases[] = {
      {"sound, for contrast", [&] { put(sound); }, true},
      {"folder", [&] { fs::create_directory(active); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(active.c_str(), 0600), 0); }},
      {"symlink to /dev/zero", [&] { fs::create_symlink("/dev/zero", active); }},
      {"50 MB name", [&] { put(R"({"uid":"u1","name":")" + std::string(50 << 20, 'n') + "\"}"); }},
      {"name over its cap",
       [&] { put(R"({"uid":"u1","name":")" + std::string(300, 'n') + "\"}"); }},
      {"byte-order mark", [&] { put("\xEF\xBB\xBF" + sound); }},
      {"invalid UTF-8",
       [&] {
         // A 0xFF byte never occurs in valid UTF-8, so the name is not valid text even though the
         // JSON around it is well formed.
         put(R"({"uid":"u1","name":"张)"
             "\xff"
             R"("})");
       }},
      {"empty", [&] { put(""); }},
  };
  // Each case starts a fresh host on the same folder. SCOPED_TRACE tags every failure with the
  // case, so one bad case does not hide the others.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(active);
    c.make();
    HostRun r = run_host(dir, "account_info\t{}\n");
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0);
    std::string db = c.opens_u1 ? u1 : guest;
    // With no log line or the wrong number of replies, the checks below would index past the end,
    // so the case is failed and skipped.
    if (r.log.empty() || r.replies.size() != 1) {
      ADD_FAILURE() << r.log.size() << " log lines, " << r.replies.size() << " replies";
      continue;
    }
    // rfind(prefix, 0) returns 0 only when the line starts with the prefix, and npos otherwise.
    EXPECT_EQ(r.log.back().rfind("[tillvane] 本地库 " + db + " 账号 " +
                                     (c.opens_u1 ? "u1" : "未登录") + " 设备号 ZQV-",
                                 0),
              0u)
        << r.log.back();
    EXPECT_TRUE(r.replies[0].starts_with("ok {\"uid\":\"" + std::string(c.opens_u1 ? "u1" : "") +
                                         "\",\"name\":\"" + (c.opens_u1 ? "张三" : "") +
                                         "\",\"db_path\":\"" + db + "\""))
        << r.replies[0];
  }
  // After every case, the sale is still the only order in u1.db and the guest still has its 14
  // demo goods. Neither database holds a kv value over 256 bytes, so the oversized names were
  // never stored.
  EXPECT_EQ(count_in(u1, "SELECT count(*) FROM local_orders"), 1);
  EXPECT_EQ(count_in(u1, "SELECT count(*) FROM kv WHERE length(v) > 256"), 0);
  EXPECT_EQ(count_in(guest, "SELECT count(*) FROM goods WHERE is_demo=1"), 14);
  EXPECT_EQ(count_in(guest, "SELECT count(*) FROM kv WHERE length(v) > 256"), 0);
}
