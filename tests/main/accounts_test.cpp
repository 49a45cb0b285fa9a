/*
 * Tests how the local store is chosen and started: how a uid maps to a database file under data/,
 * how active.json is read and written, and how the data folder comes from the environment. It also
 * checks what setup_store and the switch_account and account_info commands leave on disk, in the
 * open connection and in the captured stdout log. Helpers open a database file on their own
 * connection to read kv values or count rows. A fixture starts the store in a temporary folder
 * with a fixed clock. Other tests inject a full disk, unopenable paths or a legacy single
 * database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "main/accounts.h"
#include "main/startup.h"
#include "support/fault_vfs.h"
#include "support/test_support.h"

using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

// A missing file yields an empty string, because the failed stream gives no characters to the
// iterators.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates parent folders first, so tests can place files in data/ before start-up has made it.
// Binary mode keeps \r\n and other bytes exactly as given.
void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Opens its own connection to the file and maps a missing key to "<absent>", so it stays distinct
// from a stored empty value.
std::string kv_text(const std::string& db_file, const char* key) {
  auto c = open_db(db_file);
  EXPECT_TRUE(c.has_value());
  return kv_get(c->get(), key).value_or("<absent>");
}

// table is pasted into the SQL as it stands, so callers can append a WHERE clause, as in "goods
// WHERE id='g1'".
int64_t count_rows(const std::string& db_file, const char* table) {
  auto c = open_db(db_file);
  auto st = Stmt::prepare(c->get(), std::string("SELECT count(*) FROM ") + table);
  EXPECT_TRUE(st && st->step().value_or(false));
  return st->col_i64(0);
}

}  // namespace

// account_key trims blanks, including no-break and ideographic spaces, and treats an empty result
// or exactly "guest" as the guest. It replaces each character other than ASCII letters, digits,
// dash and underscore with one underscore, and keeps at most 40 characters. Because of that cap,
// the two 41-character uids that differ only in their last character share one key. build_acc_info
// puts the key in the path but keeps the raw uid.
TEST(Accounts, AccountKeyAndGuestFlag) {
  struct Case {
    std::string uid, key;
    bool guest;
  } cases[] = {
      {"", "guest", true},
      {"   ", "guest", true},
      {"\u3000\t", "guest", true},
      {"guest", "guest", true},
      {" guest ", "guest", true},
      {"Guest", "Guest", false},
      {"3f2a9c1e-7b4d-4e8a-9f0b-2c6d8e1a5b7c", "3f2a9c1e-7b4d-4e8a-9f0b-2c6d8e1a5b7c", false},
      {std::string(40, 'a') + "b", std::string(40, 'a'), false},
      {std::string(40, 'a') + "c", std::string(40, 'a'), false},
      {"张三", "__", false},
      {"a.b", "a_b", false},
      {"a_b", "a_b", false},
      {"\u00a0 a b\u2003", "a_b", false},
      {std::string(39, 'x') + "张三", std::string(39, 'x') + "_", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account_key(c.uid), c.key) << c.uid;
    // "/d" does not exist, so db_size is expected to be 0 for every case.
    AccInfo info = build_acc_info("/d", c.uid, "n", false);
    EXPECT_EQ(info.db_path, "/d/data/" + c.key + ".db") << c.uid;
    EXPECT_EQ(info.is_guest, c.guest) << c.uid;
    EXPECT_EQ(info.uid, c.uid);
    EXPECT_EQ(info.db_size, 0u);
  }
}

// A valid file is either an object holding the string members uid and name once each, in any order
// with other members skipped, or a two-element string array; trailing whitespace is allowed.
// Anything else gives an empty uid and name. That includes duplicates, a byte-order mark, invalid
// UTF-8, trailing text, texts past kUidCap or kNameCap, and files longer than kActiveFileCap.
TEST(Accounts, ReadActiveFixtures) {
  struct Case {
    const char* what;
    std::optional<std::string> text;  // nullopt: no file
    std::string uid, name;
  } cases[] = {
      {"missing", std::nullopt, "", ""},
      {"empty", "", "", ""},
      {"object", R"({"uid":"u1","name":"张三"})", "u1", "张三"},
      {"any order, blanks after", "{\"name\":\"n\",\"uid\":\"u\"}\r\n \t", "u", "n"},
      {"two-element array", R"(["u2","李四"])", "u2", "李四"},
      {"three-element array", R"(["u","n","x"])", "", ""},
      {"one-element array", R"(["u"])", "", ""},
      {"extra member", R"({"uid":"u","x":[1,{"y":null}],"name":"n"})", "u", "n"},
      {"duplicated member", R"({"uid":"u","uid":"v","name":"n"})", "", ""},
      {"missing name", R"({"uid":"u"})", "", ""},
      {"uid a number", R"({"uid":5,"name":"n"})", "", ""},
      {"trailing text", R"({"uid":"u","name":"n"}x)", "", ""},
      {"two values", R"({"uid":"u","name":"n"}{})", "", ""},
      {"invalid UTF-8", "{\"uid\":\"u\xff\",\"name\":\"n\"}", "", ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"uid\":\"u\",\"name\":\"n\"}", "", ""},
      {"not JSON", "uid=u", "", ""},
      {"texts at their caps",
       R"({"uid":")" + std::string(kUidCap, 'u') + R"(","name":")" + std::string(kNameCap, 'n') +
           "\"}",
       std::string(kUidCap, 'u'), std::string(kNameCap, 'n')},
      {"uid over its cap", R"({"uid":")" + std::string(kUidCap + 1, 'u') + R"(","name":"n"})", "",
       ""},
      {"name over its cap", R"({"uid":"u","name":")" + std::string(kNameCap + 1, 'n') + "\"}", "",
       ""},
      {"file over its cap", R"({"uid":"u","name":"n"})" + std::string(kActiveFileCap, ' '), "", ""},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so one case's active.json never carries into the next.
    TempDir tmp;
    if (c.text) write_file(tmp.path / "active.json", *c.text);
    Active a = read_active(tmp.path.string());
    EXPECT_EQ(a.uid, c.uid) << c.what;
    EXPECT_EQ(a.name, c.name) << c.what;
  }
}

// The old 200-byte file is replaced whole rather than overwritten at its start, and no
// active.json.tmp is left beside it.
TEST(Accounts, WriteActiveReplacesTheFileWhole) {
  TempDir tmp;
  write_file(tmp.path / "active.json", std::string(200, ' '));
  // The quote and the newline are written as JSON escapes and read back to the same bytes.
  write_active(tmp.path.string(), Active{"u\"1", "张三\n"});
  EXPECT_EQ(read_file(tmp.path / "active.json"), R"({"uid":"u\"1","name":"张三\n"})");
  Active back = read_active(tmp.path.string());
  EXPECT_EQ(back.uid, "u\"1");
  EXPECT_EQ(back.name, "张三\n");
  EXPECT_FALSE(fs::exists(tmp.path / "active.json.tmp"));

  // Texts at their caps, each byte escaped at length, still fit the file's cap.
  Active widest{std::string(kUidCap, '\x01'), std::string(kNameCap, '\x01')};
  write_active(tmp.path.string(), widest);
  back = read_active(tmp.path.string());
  EXPECT_EQ(back.uid, widest.uid);
  EXPECT_EQ(back.name, widest.name);

  // A missing folder is ignored and creates nothing.
  write_active((tmp.path / "nope").string(), Active{"u", "n"});
  EXPECT_FALSE(fs::exists(tmp.path / "nope"));
}

// XDG_DATA_HOME is used only when it is an absolute path; otherwise HOME/.local/share is used,
// with the app's folder name appended. An empty XDG_DATA_HOME with no HOME is an error. The
// original variables are saved first and put back at the end, so later tests see the real
// environment.
TEST(Accounts, ResolveDataDirFromTheEnvironment) {
  auto keep = [](const char* k) {
    const char* v = std::getenv(k);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto put = [](const char* k, const std::optional<std::string>& v) {
    if (v)
      setenv(k, v->c_str(), 1);
    else
      unsetenv(k);
  };
  auto xdg = keep("XDG_DATA_HOME"), home = keep("HOME");
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;  // empty: an error
  } cases[] = {
      {"/x/share", "/h", "/x/share/com.quorlan.tillvane"},
      {"rel/share", "/h", "/h/.local/share/com.quorlan.tillvane"},
      {std::nullopt, "/h", "/h/.local/share/com.quorlan.tillvane"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    put("XDG_DATA_HOME", c.xdg);
    put("HOME", c.home);
    auto r = resolve_data_dir();
    EXPECT_EQ(r.value_or(""), c.want);
    EXPECT_EQ(r.has_value(), !c.want.empty());
  }
  Db db;
  App app{db};
  // With no data folder at all, setup_store returns its error value, and the text carries the
  // fixed prefix checked below.
  auto fatal = setup_store(app, std::nullopt);
  ASSERT_FALSE(fatal.has_value());
  EXPECT_TRUE(fatal.error().starts_with("无法获取应用数据目录: ")) << fatal.error();
  put("XDG_DATA_HOME", xdg);
  put("HOME", home);
}

// Start-up on a real data folder, then switches between accounts through the commands.
struct AccountsTest : DbFixture {
  // The temporary folder as text; every setup_store call in the fixture uses it as the data
  // folder.
  std::string dir;
  // The time zone and the fixed clock are set before start(), so the store that start-up creates
  // already uses them.
  void SetUp() override {
    use_test_time_zone();
    app.clock = fixed_clock(kNoonMay1);
    dir = tmp.path.string();
    start();
  }
  // Tests can call this again to restart on the same folder. Capturing stdout leaves only this
  // start's output in startup_log, and a failed setup_store records a fatal failure with its error
  // text.
  void start() {
    testing::internal::CaptureStdout();
    auto r = setup_store(app, dir);
    startup_log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  // Like call, but keeps the command's printed output in last_log, so tests can check a switch's
  // log line or that it printed nothing.
  std::string call_logged(std::string_view name, std::string_view args) {
    testing::internal::CaptureStdout();
    std::string r = call(name, args);
    last_log = testing::internal::GetCapturedStdout();
    return r;
  }
  // Mirrors build_acc_info's layout dir/data/<key>.db for an already-derived key.
  std::string db_file(const char* key) const { return dir + "/data/" + key + ".db"; }
  std::string startup_log, last_log;
};

// A fresh folder gets data/guest.db and the kv rows db_path and device_no. The last start-up log
// line ends with that path and the device number. account_info reports an empty uid and name, the
// file's current size, is_guest true and switched false.
TEST_F(AccountsTest, StartupCreatesTheGuestLayoutAndLogs) {
  EXPECT_TRUE(fs::is_regular_file(db_file("guest")));
  EXPECT_EQ(app.data_dir, dir);
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='db_path'"), db_file("guest"));
  std::string dev = scalar_text("SELECT v FROM kv WHERE k='device_no'");
  EXPECT_TRUE(startup_log.ends_with("[tillvane] 本地库 " + db_file("guest") +
                                    " 账号 未登录 设备号 " + dev + "\n"))
      << startup_log;
  EXPECT_EQ(call("account_info", "{}"),
            "ok {\"uid\":\"\",\"name\":\"\",\"db_path\":\"" + db_file("guest") +
                "\",\"db_size\":" + std::to_string(fs::file_size(db_file("guest"))) +
                ",\"is_guest\":true,\"switched\":false}");
}

// The uid from active.json reaches kv and the log unchanged, even "   ". Only the choice of
// database goes through account_key, so blank and "guest" uids both open guest.db.
TEST_F(AccountsTest, StartupKeepsTheUidAsRead) {
  struct Case {
    std::string uid, key, shown;
  } cases[] = {{"guest", "guest", "guest"}, {"   ", "guest", "   "}, {"u-7", "u-7", "u-7"}};
  for (const Case& c : cases) {
    write_active(dir, Active{c.uid, "店长"});
    // The restart reads the active.json written just above.
    start();
    EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_uid'"), c.uid);
    EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_name'"), "店长");
    EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='db_path'"), db_file(c.key.c_str()));
    EXPECT_THAT(startup_log, HasSubstr(" 账号 " + c.shown + " 设备号 ZQV-")) << startup_log;
  }
}

// A directory where data/guest.db belongs makes the open fail. setup_store returns the prefixed
// error and leaves db2 with no connection.
TEST_F(AccountsTest, StartupFailsWhenTheDatabaseCannotOpen) {
  TempDir other;
  fs::create_directories(other.path / "data/guest.db");
  Db db2;
  App app2{db2};
  auto r = setup_store(app2, other.path.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("本地库初始化失败: ")) << r.error();
  EXPECT_EQ(db2.conn, nullptr);
}

// Leaving the guest for an account with no database yet copies the guest database, rows and kv
// settings included. The owner keys and db_path are then set in the copy, the open connection
// moves to it, and the device number stays the same. The guest file keeps its rows and an empty
// owner_uid.
TEST_F(AccountsTest, GuestToNewAccountTakesTheGuestData) {
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  exec("INSERT INTO kv(k,v) VALUES('close_action','quit')");
  std::string dev = scalar_text("SELECT v FROM kv WHERE k='device_no'");
  std::string r = call_logged("switch_account", R"({"uid":"u1","name":"张三"})");
  EXPECT_EQ(r, "ok {\"uid\":\"u1\",\"name\":\"张三\",\"db_path\":\"" + db_file("u1") +
                   "\",\"db_size\":" + std::to_string(fs::file_size(db_file("u1"))) +
                   ",\"is_guest\":false,\"switched\":true}");
  // This copy case is the only switch in these tests that prints a success line; the switches in
  // SwitchMatrix print nothing.
  EXPECT_EQ(last_log, "[tillvane] 本机数据已归到账号 u1\n");
  // The open connection is now the account's copy, with the guest's rows and settings.
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='db_path'"), db_file("u1"));
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_uid'"), "u1");
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_name'"), "张三");
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='device_no'"), dev);
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='close_action'"), "quit");
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods WHERE id='g1'"), 1);
  EXPECT_EQ(read_file(tmp.path / "active.json"), R"({"uid":"u1","name":"张三"})");
  // The guest keeps its own data and owner.
  EXPECT_EQ(count_rows(db_file("guest"), "goods WHERE id='g1'"), 1);
  EXPECT_EQ(kv_text(db_file("guest"), "owner_uid"), "");
}

// A switch that dies on a full disk leaves no account file behind, so the next one still takes
// the guest's sales and settings.
TEST(AccountsFault, FailedSwitchLeavesNoFileAndTheNextTakesTheGuestData) {
  use_test_time_zone();
  // Held for the whole test; while disk_full is set, the switch's writes fail with SQLite's
  // full-disk error text.
  fault_vfs::AsDefault fault;
  TempDir tmp;
  Db db;
  App app{db};
  // The expected device number below, ZQV-004213, carries this same 4213 offset.
  app.clock = fixed_clock(kNoonMay1 + 4213);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(setup_store(app, tmp.path.string()));
  // Start-up output is captured and dropped only to keep it out of the test output.
  testing::internal::GetCapturedStdout();
  std::string u1 = tmp.file("data/u1.db");
  // Runs switch_account directly through invoke_command and renders its result as the same "ok
  // "/"err " text the fixture's call gives.
  auto call = [&](std::string_view args) {
    std::string out;
    testing::internal::CaptureStdout();
    invoke_command(app, "switch_account", args,
                   [&](CmdResult r) { out = r ? "ok " + *r : "err " + r.error(); });
    testing::internal::GetCapturedStdout();
    return out;
  };

  // Cleared right after the call, so the checks and the retry write normally.
  fault_vfs::disk_full = true;
  std::string r = call(R"({"uid":"u1"})");
  fault_vfs::disk_full = false;
  EXPECT_EQ(r, "err 切换账号失败：database or disk is full");
  EXPECT_FALSE(fs::exists(u1));
  EXPECT_FALSE(fs::exists(u1 + "-wal"));

  r = call(R"({"uid":"u1"})");
  ASSERT_TRUE(r.starts_with("ok ")) << r;
  // Seeing the guest's device number in u1 shows the retry copied the guest database rather than
  // creating an empty one.
  EXPECT_EQ(kv_text(u1, "device_no"), "ZQV-004213");
  EXPECT_EQ(count_rows(u1, "goods"), 14);  // the guest's demonstration goods came along
}

// The steps run in sequence, each starting from wherever the previous switch left the store. g1 is
// inserted while the guest is open and must still be there on the final return to the guest.
TEST_F(AccountsTest, SwitchMatrix) {
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  // An account database made earlier: the guest data never go into it.
  {
    // Opening and closing a connection creates the file, so the switch below finds it already
    // present.
    auto c = open_db(db_file("old"));
    ASSERT_TRUE(c.has_value());
  }
  // A null name is accepted and stored as an empty owner_name.
  EXPECT_EQ(call_logged("switch_account", R"({"uid":"old","name":null})").substr(0, 2), "ok");
  EXPECT_EQ(last_log, "");
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods"), 0);
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_name'"), "");

  // From one account to a new one: an empty database, nothing copied.
  exec("INSERT INTO goods(id,name) VALUES('g2','狗粮')");
  // The dot in new.one becomes an underscore in the file name, as the db_path check shows.
  EXPECT_EQ(call_logged("switch_account", R"({"uid":"new.one"})").substr(0, 2), "ok");
  EXPECT_EQ(last_log, "");
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='db_path'"), db_file("new_one"));
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods"), 0);

  // Back to the guest: its own database again.
  std::string r = call("switch_account", R"({"uid":" guest ","name":""})");
  // " guest " trims to the guest key, yet owner_uid below keeps the blanks as sent.
  EXPECT_THAT(r, HasSubstr("\"db_path\":\"" + db_file("guest") + "\""));
  EXPECT_THAT(r, HasSubstr("\"is_guest\":true,\"switched\":true"));
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods WHERE id='g1'"), 1);
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_uid'"), " guest ");

  // The same database: only the owner keys and active.json change.
  r = call("switch_account", R"({"uid":"guest","name":"访客"})");
  // " guest " and "guest" both map to guest.db, so this switch reports switched false.
  EXPECT_THAT(r, HasSubstr("\"is_guest\":true,\"switched\":false"));
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_name'"), "访客");
  EXPECT_EQ(read_file(tmp.path / "active.json"), R"({"uid":"guest","name":"访客"})");
}

// With an account active and guest.db deleted, start-up opens the account's database, and no
// demonstration goods are there. Only the later switch to the guest creates a new guest.db. It
// arrives holding 14 demonstration goods and 6 members, and the switch prints nothing.
TEST_F(AccountsTest, SwitchToTheGuestSeedsAFreshGuestDatabase) {
  write_active(dir, Active{"acc", "店长"});
  fs::remove(db_file("guest"));
  start();
  EXPECT_THAT(startup_log, Not(HasSubstr("演示")));
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods"), 0);
  std::string r = call_logged("switch_account", R"({"uid":"guest"})");
  EXPECT_THAT(r, HasSubstr("\"is_guest\":true,\"switched\":true"));
  EXPECT_EQ(last_log, "");
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods WHERE is_demo=1"), 14);
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM members WHERE is_demo=1"), 6);
}

// A directory at the target path makes the switch fail. The open connection is still guest.db, and
// active.json keeps its exact earlier bytes.
TEST_F(AccountsTest, SwitchToAnUnopenablePathChangesNothing) {
  fs::create_directories(db_file("blocked"));
  std::string before = read_file(tmp.path / "active.json");
  std::string r = call("switch_account", R"({"uid":"blocked","name":"x"})");
  EXPECT_TRUE(r.starts_with("err 切换账号失败：")) << r;
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='db_path'"), db_file("guest"));
  EXPECT_EQ(read_file(tmp.path / "active.json"), before);
}

// Argument errors name the offending key and its expected type. No earlier call in this test
// succeeds, so the final checks show nothing ever created data/u.db or active.json.
TEST_F(AccountsTest, SwitchRejectsBadArgumentsAndAPoisonedLock) {
  EXPECT_EQ(call("switch_account", "{}"),
            "err invalid args `uid` for command `switch_account`: command switch_account missing "
            "required key uid");
  EXPECT_EQ(call("switch_account", R"({"uid":"u","name":5})"),
            "err invalid args `name` for command `switch_account`: invalid type: integer `5`, "
            "expected a string");
  // Texts start-up could not read back are refused before anything changes.
  for (std::string args : {R"({"uid":")" + std::string(kUidCap + 1, 'u') + "\"}",
                           R"({"uid":"u","name":")" + std::string(kNameCap + 1, 'n') + "\"}"})
    EXPECT_EQ(call("switch_account", args), "err 切换账号失败：账号信息过长");
  db.poisoned = true;
  // With poisoned set, both commands return kPoisonedLock as their error.
  EXPECT_EQ(call("switch_account", R"({"uid":"u"})"), std::string("err ") + kPoisonedLock);
  EXPECT_EQ(call("account_info", "{}"), std::string("err ") + kPoisonedLock);
  EXPECT_FALSE(fs::exists(db_file("u")));
  EXPECT_FALSE(fs::exists(tmp.path / "active.json"));
}

// account_info takes uid and name from the kv owner keys: an edited owner_uid appears as written.
// Once both keys are deleted, the values come from the active.json the switch wrote.
TEST_F(AccountsTest, AccountInfoFallsBackToActiveJson) {
  ASSERT_EQ(call("switch_account", R"({"uid":"u9","name":"王五"})").substr(0, 2), "ok");
  exec("UPDATE kv SET v='owner' WHERE k='owner_uid'");
  EXPECT_THAT(call("account_info", "{}"), HasSubstr(R"({"uid":"owner","name":"王五")"));
  exec("DELETE FROM kv WHERE k IN ('owner_uid','owner_name')");
  std::string r = call("account_info", "{}");
  EXPECT_THAT(r, HasSubstr(R"({"uid":"u9","name":"王五","db_path":")" + db_file("u9"))) << r;
  EXPECT_THAT(r, HasSubstr("\"is_guest\":false,\"switched\":false}"));
}

// An old single database whose last rows were never checkpointed.
void make_legacy(const std::string& dir, int rows) {
  // Both settings below are needed to keep the rows only in the -wal file: no automatic checkpoint
  // during the inserts, and none when the connection closes.
  auto c = open_db(dir + "/tillvane.db");
  ASSERT_TRUE(c.has_value());
  sqlite3_db_config(c->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_TRUE(exec_sql(c->get(), "PRAGMA wal_autocheckpoint=0;").has_value());
  for (int i = 0; i < rows; ++i) {
    std::string sql = "INSERT INTO goods(id,name) VALUES('L" + std::to_string(i) + "','旧')";
    ASSERT_TRUE(exec_sql(c->get(), sql.c_str()).has_value());
  }
}

// Start-up merges dir/tillvane.db, including the rows still in its log, into data/guest.db.
// tillvane.db is then gone, tillvane.legacy.db exists, no guest.db.part remains, and the merge
// line is logged before the usual start-up line.
TEST(Migration, LegacyDatabaseWithRowsInItsLog) {
  use_test_time_zone();
  TempDir tmp;
  std::string dir = tmp.path.string();
  make_legacy(dir, 3);
  ASSERT_TRUE(fs::exists(dir + "/tillvane.db-wal"));
  ASSERT_GT(fs::file_size(dir + "/tillvane.db-wal"), 0u);

  Db db;
  App app{db};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(setup_store(app, dir).has_value());
  std::string log = testing::internal::GetCapturedStdout();
  std::string guest = dir + "/data/guest.db";
  EXPECT_TRUE(log.starts_with("[tillvane] 老库已并入 " + guest +
                              "，原文件归档为 tillvane.legacy.db\n[tillvane] 本地库 "))
      << log;
  EXPECT_EQ(count_rows(guest, "goods WHERE name='旧'"), 3);
  EXPECT_FALSE(fs::exists(dir + "/tillvane.db"));
  EXPECT_TRUE(fs::exists(dir + "/tillvane.legacy.db"));
  EXPECT_FALSE(fs::exists(dir + "/data/guest.db.part"));

  // The next start finds the account database and leaves a new old file alone.
  make_legacy(dir, 1);
  // Closing the store's connection lets the second setup_store open guest.db anew on the same App.
  db.conn.reset();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(setup_store(app, dir).has_value());
  EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("老库")));
  EXPECT_TRUE(fs::exists(dir + "/tillvane.db"));
}

TEST(Migration, AFailedCopyLeavesTheOldFileAndNoPartialFile) {
  use_test_time_zone();
  TempDir tmp;
  std::string dir = tmp.path.string();
  write_file(tmp.path / "tillvane.db", "not a database, just text of some length");
  Db db;
  App app{db};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(setup_store(app, dir).has_value());
  EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("老库")));
  EXPECT_EQ(read_file(tmp.path / "tillvane.db"), "not a database, just text of some length");
  EXPECT_FALSE(fs::exists(tmp.path / "tillvane.legacy.db"));
  for (const char* f : {"guest.db.part", "guest.db-wal.part"})
    EXPECT_FALSE(fs::exists(tmp.path / "data" / f)) << f;
  // Start-up went on with a fresh guest database.
  EXPECT_EQ(count_rows(dir + "/data/guest.db", "goods WHERE name='旧'"), 0);
}

// A database that refuses the device number and the demonstration rows still starts.
TEST(Startup, RefusedDeviceNumberAndDemoRowsAreLoggedAndStartupGoesOn) {
  // Triggers in the pre-made guest.db abort inserting the device_no key and any goods row, so both
  // of those start-up writes fail.
  use_test_time_zone();
  TempDir tmp;
  std::string dir = tmp.path.string();
  {
    auto c = open_db(dir + "/data/guest.db");
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(exec_sql(c->get(),
                         "CREATE TRIGGER no_dev BEFORE INSERT ON kv WHEN NEW.k='device_no' "
                         "BEGIN SELECT RAISE(ABORT,'no device'); END;"
                         "CREATE TRIGGER no_goods BEFORE INSERT ON goods "
                         "BEGIN SELECT RAISE(ABORT,'no goods'); END;")
                    .has_value());
  }
  Db db;
  App app{db};
  testing::internal::CaptureStdout();
  ASSERT_TRUE(setup_store(app, dir).has_value());
  std::string log = testing::internal::GetCapturedStdout();
  // Only the demonstration-data failure is logged. The start-up line still carries a device number
  // even though kv holds none, while db_path is written.
  EXPECT_EQ(log, "[tillvane] 演示数据写入失败：no goods\n[tillvane] 本地库 " + dir +
                     "/data/guest.db 账号 未登录 设备号 ZQV-000000\n");
  EXPECT_EQ(kv_text(dir + "/data/guest.db", "device_no"), "<absent>");
  EXPECT_EQ(kv_text(dir + "/data/guest.db", "db_path"), dir + "/data/guest.db");
}

// A directory inside u1.db.part makes the guest copy fail. The switch logs exactly one line, still
// opens a new empty u1 database and sets its owner keys.
TEST_F(AccountsTest, AFailedGuestCopyIsLoggedAndTheSwitchOpensAnEmptyDatabase) {
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  // Something in the way of the copy's file.
  fs::create_directories(db_file("u1") + std::string(".part/x"));
  std::string r = call_logged("switch_account", R"({"uid":"u1","name":"张三"})");
  EXPECT_THAT(r, HasSubstr("\"is_guest\":false,\"switched\":true"));
  EXPECT_TRUE(last_log.starts_with("[tillvane] 复制到账号库失败：")) << last_log;
  EXPECT_EQ(std::count(last_log.begin(), last_log.end(), '\n'), 1) << last_log;
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods"), 0);
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_uid'"), "u1");
}
