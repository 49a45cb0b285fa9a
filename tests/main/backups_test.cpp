/*
 * Exercises database backups and restores through the store's commands. backup_db copies the live
 * database into a backups folder beside the data folder. list_backups reports that folder's .db
 * entries, newest first. restore_backup first saves a safety copy of the open database, then
 * replaces it with the chosen backup. BackupsTest builds a real store with setup_store under a
 * fixed clock, so file names and times in replies are predictable, and goods_in opens result files
 * directly to count rows. The final tests cover order numbering across restores and the clean-up
 * setup_store does when it starts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "main/accounts.h"
#include "main/backups.h"
#include "main/startup.h"
#include "support/test_support.h"

using testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// Sets both access and modification time to t, so the listing's order and reported time are under
// the test's control. A negative t is allowed here.
void set_mtime(const fs::path& p, time_t t) {
  struct utimbuf u {
    t, t
  };
  ASSERT_EQ(::utime(p.c_str(), &u), 0) << p;
}

// A missing folder counts as 0: with the error_code overload, a failed open gives an end iterator
// instead of throwing.
size_t entries(const fs::path& dir) {
  std::error_code ec;
  return std::distance(fs::directory_iterator(dir, ec), fs::directory_iterator());
}

}  // namespace

// The tag is trimmed. A null or blank tag falls back to backup-<seconds>.db. The .db suffix check
// is case-sensitive, so "a.DB" still gets ".db" appended.
TEST(Backups, NamesAndClock) {
  struct Case {
    std::optional<std::string> tag;
    const char* name;
  } cases[] = {
      {std::nullopt, "backup-1714536000.db"},
      {"  周末盘点 ", "周末盘点.db"},
      {"a.db", "a.db"},
      {"a.DB", "a.DB.db"},
      {"   ", "backup-1714536000.db"},
      {"it's", "it's.db"},
  };
  for (const Case& c : cases) EXPECT_EQ(backup_file_name(c.tag, 1714536000), c.name);

  // An empty name counts as plain. "..", either slash, a colon or an embedded NUL makes a name not
  // plain, so "x..db" fails too.
  struct Plain {
    std::string name;
    bool plain;
  } plain[] = {{"a.db", true},       {"", true},
               {"x..db", false},     {"../x.db", false},
               {"sub\\x.db", false}, {"a/b.db", false},
               {"C:x.db", false},    {std::string("a\0b.db", 6), false}};
  for (const Plain& p : plain) EXPECT_EQ(is_plain_name(p.name), p.plain) << p.name;

  // The clock is in milliseconds and is divided by 1000 with truncation: 1999 gives 1. Any time
  // before the epoch gives 0.
  EXPECT_EQ(backup_secs(fixed_clock(1000)), 1u);
  EXPECT_EQ(backup_secs(fixed_clock(1999)), 1u);
  EXPECT_EQ(backup_secs(fixed_clock(-1)), 0u);
  EXPECT_EQ(backup_secs(fixed_clock(-86400000)), 0u);
}

struct BackupsTest : DbFixture {
  std::string dir;
  fs::path backups;
  std::string guest;
  void SetUp() override {
    use_test_time_zone();
    app.clock = fixed_clock(kNoonMay1);
    dir = tmp.path.string();
    backups = tmp.path / "backups";
    guest = dir + "/data/guest.db";
    // setup_store prints to standard output. Capturing keeps test output quiet, and the matching
    // GetCapturedStdout must follow to end the capture.
    testing::internal::CaptureStdout();
    auto r = setup_store(app, dir);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value()) << r.error();
    exec("DELETE FROM goods");  // the demonstration rows
  }
  // Opens the file on its own connection, so the count reflects what is on disk in that file and
  // not the fixture's connection.
  int64_t goods_in(const std::string& file) {
    auto c = open_db(file);
    auto st = Stmt::prepare(c->get(), "SELECT count(*) FROM goods");
    EXPECT_TRUE(st && st->step().value_or(false));
    return st->col_i64(0);
  }
};

TEST_F(BackupsTest, BackupWritesTheNamedFile) {
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  std::string r = call("backup_db", R"({"tag":"  周末盘点 "})");
  fs::path file = backups / "周末盘点.db";
  ASSERT_TRUE(fs::exists(file)) << r;
  EXPECT_EQ(r, "ok {\"file\":\"周末盘点.db\",\"size\":" + std::to_string(fs::file_size(file)) +
                   ",\"time\":1714536000}");
  EXPECT_EQ(goods_in(file.string()), 1);
  EXPECT_EQ(fs::file_size(guest + "-wal"), 0u);  // checkpointed first

  // With no tag, the name comes from the clock: kNoonMay1 in milliseconds / 1000 = 1714536000.
  EXPECT_TRUE(call("backup_db", "{}").starts_with("ok {\"file\":\"backup-1714536000.db\""));
  EXPECT_TRUE(call("backup_db", R"({"tag":"it's"})").starts_with("ok {\"file\":\"it's.db\""));
  EXPECT_TRUE(fs::exists(backups / "it's.db"));
  // The same name again replaces the older file.
  exec("INSERT INTO goods(id,name) VALUES('g2','狗粮')");
  EXPECT_TRUE(call("backup_db", "{\"tag\":null}").starts_with("ok"));
  EXPECT_EQ(goods_in((backups / "backup-1714536000.db").string()), 2);
  // Three files remain: 周末盘点.db, backup-1714536000.db and it's.db.
  EXPECT_EQ(entries(backups), 3u);
}

TEST_F(BackupsTest, BackupRefusesNamesOutsideTheFolderAndMissingData) {
  for (const char* tag : {"../x", "a/b", "a\\\\b", "C:x", "..", "x\\u0000y"}) {
    std::string args = std::string("{\"tag\":\"") + tag + "\"}";
    EXPECT_EQ(call("backup_db", args), "err 文件名不合法") << tag;
  }
  EXPECT_EQ(entries(backups), 0u);
  EXPECT_EQ(entries(tmp.path), 2u);  // data, backups

  // Both a missing db_path and a db_path naming a nonexistent file give the same
  // nothing-to-back-up error.
  exec("DELETE FROM kv WHERE k='db_path'");
  EXPECT_EQ(call("backup_db", "{}"), "err 还没有本地数据可以备份");
  exec("INSERT INTO kv(k,v) VALUES('db_path','/nowhere/x.db')");
  EXPECT_EQ(call("backup_db", "{}"), "err 还没有本地数据可以备份");
}

TEST_F(BackupsTest, ListingKeepsOnlyDbFilesNewestFirst) {
  // Listing a folder that does not exist answers an empty array and does not create the folder.
  EXPECT_EQ(call("list_backups", "{}"), "ok []");
  EXPECT_FALSE(fs::exists(backups));

  // A directory named x.db is listed with its lstat size. b.DB (wrong case), the -wal file,
  // notes.txt and the bare ".db" are left out. old.db's negative time is reported as 0, so the
  // order is 2000, 1500, 1000, 0.
  fs::create_directories(backups / "x.db");
  struct Entry {
    const char* name;
    time_t mtime;
  } files[] = {{"a.db", 1000}, {"b.DB", 3000},   {"c.db-wal", 3000}, {"notes.txt", 3000},
               {".db", 3000},  {"new.db", 2000}, {"old.db", -5}};
  for (const Entry& e : files) {
    std::ofstream(backups / e.name) << "12345";
    set_mtime(backups / e.name, e.mtime);
  }
  set_mtime(backups / "x.db", 1500);
  // A directory's size depends on the file system, so the expected value is read with lstat
  // instead of written out.
  auto dir_size = [&] {
    struct stat st {};
    ::lstat((backups / "x.db").c_str(), &st);
    return std::to_string(st.st_size);
  };
  EXPECT_EQ(call("list_backups", "{}"),
            "ok [{\"file\":\"new.db\",\"size\":5,\"time\":2000},"
            "{\"file\":\"x.db\",\"size\":" +
                dir_size() +
                ",\"time\":1500},"
                "{\"file\":\"a.db\",\"size\":5,\"time\":1000},"
                "{\"file\":\"old.db\",\"size\":5,\"time\":0}]");
}

// The restore lands in the current account's file, u5.db, not the guest file. The reply names u5
// and that file, and the restored kv still points owner_uid and db_path at u5.
TEST_F(BackupsTest, RestoreGivesExactlyTheBackup) {
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  ASSERT_TRUE(call("backup_db", R"({"tag":"keep"})").starts_with("ok"));
  // Rows made after the backup sit in the live log when the restore runs.
  exec("INSERT INTO goods(id,name) VALUES('g2','狗粮')");
  exec("INSERT INTO goods(id,name) VALUES('g3','猫砂')");
  exec("UPDATE kv SET v='u5' WHERE k='owner_uid'");
  exec("UPDATE kv SET v='赵六' WHERE k='owner_name'");
  std::string u5 = dir + "/data/u5.db";
  {
    // The current account's own file, made by an earlier switch.
    auto c = open_db(u5);
    ASSERT_TRUE(c && exec_sql(c->get(), "INSERT INTO goods(id,name) VALUES('z','z')"));
  }
  // A non-empty log proves the restore copes with rows that were never checkpointed.
  ASSERT_GT(fs::file_size(guest + "-wal"), 0u);

  // 7000 ms later, so the safety copy is named before-restore-1714536007.db.
  app.clock = fixed_clock(kNoonMay1 + 7000);
  std::string r = call("restore_backup", R"({"file":"keep.db"})");
  EXPECT_EQ(r, "ok {\"uid\":\"u5\",\"name\":\"赵六\",\"db_path\":\"" + u5 + "\",\"db_size\":" +
                   std::to_string(fs::file_size(u5)) + ",\"is_guest\":false,\"switched\":true}");
  EXPECT_EQ(scalar_text("SELECT group_concat(id) FROM goods"), "g1");
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='owner_uid'"), "u5");
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='db_path'"), u5);

  // The safety copy holds what the open database had, and is listed first.
  set_mtime(backups / "keep.db", 1000);
  std::string list = call("list_backups", "{}");
  EXPECT_TRUE(list.starts_with("ok [{\"file\":\"before-restore-1714536007.db\"")) << list;
  // Three goods: g1 plus g2 and g3, which until now lived only in the log.
  EXPECT_EQ(goods_in((backups / "before-restore-1714536007.db").string()), 3);

  // After every connection is gone and the file reopened, only the backup's content is there.
  db.conn.reset();
  // One row: even the 'z' row the file had before is gone.
  EXPECT_EQ(goods_in(u5), 1);
}

// Nobody signed in: the backup goes into the guest database that is open at the time.
TEST_F(BackupsTest, RestoreOverTheOpenGuestDatabase) {
  // Without owner keys the store counts as a guest, so the restore targets guest.db.
  exec("DELETE FROM kv WHERE k IN ('owner_uid','owner_name')");
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  ASSERT_TRUE(call("backup_db", R"({"tag":"keep"})").starts_with("ok"));
  exec("INSERT INTO goods(id,name) VALUES('g2','狗粮')");
  std::string r = call("restore_backup", R"({"file":"keep.db"})");
  EXPECT_TRUE(r.starts_with("ok {\"uid\":\"\",\"name\":\"\",\"db_path\":\"" + guest + "\"")) << r;
  EXPECT_THAT(r, HasSubstr("\"is_guest\":true,\"switched\":true}"));
  // What is written after the restore stays; what the old connection had is gone.
  exec("INSERT INTO goods(id,name) VALUES('g3','猫砂')");
  // Closing the connection first means the reopened file shows only what reached disk.
  db.conn.reset();
  auto c = open_db(guest);
  auto st =
      Stmt::prepare(c->get(), "SELECT group_concat(id) FROM (SELECT id FROM goods ORDER BY id)");
  ASSERT_TRUE(st && st->step().value_or(false));
  EXPECT_EQ(st->col_text(0), "g1,g3");
  EXPECT_EQ(kv_get(c->get(), "owner_uid"), "");
}

TEST_F(BackupsTest, RestoreRefusesBadFilesAndKeepsTheDatabase) {
  exec("INSERT INTO goods(id,name) VALUES('g1','猫粮')");
  fs::create_directories(backups);
  std::ofstream(backups / "notes.txt") << std::string(5000, 'n');
  // JSON escaping again: "sub\\\\x.db" is one backslash in the name.
  for (const char* f : {"../x.db", "x..db", "sub\\\\x.db", "a/b.db", "C:x.db"})
    EXPECT_EQ(call("restore_backup", std::string("{\"file\":\"") + f + "\"}"), "err 文件名不合法")
        << f;
  // "" and "." name the folder itself.
  for (const char* f : {"gone.db", "", "."})
    EXPECT_EQ(call("restore_backup", std::string("{\"file\":\"") + f + "\"}"),
              "err 找不到这个备份文件")
        << f;
  // An empty file and a database without any of the store's tables would restore as an empty shop.
  std::ofstream(backups / "empty.db");
  {
    auto c = open_db((backups / "other.db").string());
    // open_db creates the store's tables, so they are dropped here. DELETE journal mode leaves no
    // log file beside other.db.
    ASSERT_TRUE(c && exec_sql(c->get(),
                              "DROP TABLE goods; DROP TABLE members; DROP TABLE kv;"
                              "DROP TABLE local_orders; DROP TABLE balance_logs;"
                              "CREATE TABLE t(x); PRAGMA journal_mode=DELETE;"));
  }
  // A 5000-byte text file, an empty file and a database without the store's tables all fail the
  // same way.
  for (const char* f : {"notes.txt", "empty.db", "other.db"})
    EXPECT_EQ(call("restore_backup", std::string("{\"file\":\"") + f + "\"}"),
              "err 恢复失败：file is not a database")
        << f;
  // Neither a FIFO nor a link to /dev/zero is accepted as a regular file to restore from.
  ASSERT_EQ(mkfifo((backups / "fifo.db").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", backups / "zero.db");
  for (const char* f : {"fifo.db", "zero.db"})
    EXPECT_EQ(call("restore_backup", std::string("{\"file\":\"") + f + "\"}"),
              "err 恢复失败：not a regular file")
        << f;

  // The five entries are notes.txt, empty.db, other.db, fifo.db and zero.db.
  EXPECT_EQ(entries(backups), 5u);  // no safety copy for a refused file
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods"), 1);
  db.conn.reset();
  EXPECT_EQ(goods_in(guest), 1);
}

TEST_F(BackupsTest, RestoreRefusesWhenTheSafetyCopyFails) {
  ASSERT_TRUE(call("backup_db", R"({"tag":"keep"})").starts_with("ok"));
  exec("INSERT INTO goods(id,name) VALUES('g2','狗粮')");
  // A folder with content where the safety copy must go.
  fs::create_directories(backups / "before-restore-1714536000.db" / "x");
  std::string r = call("restore_backup", R"({"file":"keep.db"})");
  EXPECT_TRUE(r.starts_with("err 恢复失败：")) << r;
  // The restore was refused, so g2 is the only row and the database is untouched.
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM goods"), 1);
}

// A backup from a database with another page size restores whole, and the reply and account_info
// measure the restored file, not the one it replaced.
TEST_F(BackupsTest, RestoreOfAnotherPageSizeReportsTheRestoredSize) {
  fs::create_directories(backups);
  std::string small = (backups / "small.db").string();
  {
    sqlite3* raw = nullptr;
    // Opened with the raw SQLite call, not open_db. Creating and dropping a table writes the first
    // page, which fixes the 8192-byte page size before open_db adds the store's tables.
    ASSERT_EQ(sqlite3_open(small.c_str(), &raw), SQLITE_OK);
    Conn c(raw);
    ASSERT_TRUE(exec_sql(raw, "PRAGMA page_size=8192; CREATE TABLE t(x); DROP TABLE t;"));
  }
  {
    auto c = open_db(small);
    ASSERT_TRUE(c && exec_sql(c->get(),
                              "INSERT INTO goods(id,name) VALUES('p8','八千');"
                              "PRAGMA journal_mode=DELETE;"));
  }
  // The open database grows far past the backup, checkpointed into its main file.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
      "INSERT INTO goods(id,name) SELECT 'g'||i, printf('%.400c', 'x') FROM n");
  // TRUNCATE moves everything into the main file, so file_size measures the whole database.
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  uint64_t before = fs::file_size(guest);
  ASSERT_GT(before, 1000000u);

  std::string r = call("restore_backup", R"({"file":"small.db"})");
  ASSERT_TRUE(r.starts_with("ok ")) << r;
  uint64_t size = fs::file_size(guest);
  EXPECT_LT(size, before / 10);
  EXPECT_THAT(r, HasSubstr("\"db_size\":" + std::to_string(size) + ","));
  std::string info = call("account_info", "{}");
  EXPECT_THAT(info, HasSubstr("\"db_size\":" + std::to_string(size) + ","));
  EXPECT_EQ(scalar_text("SELECT group_concat(id) FROM goods"), "p8");
  // The backup's page size survives the restore, and the restored file is put back in WAL mode.
  EXPECT_EQ(scalar_i64("PRAGMA page_size"), 8192);
  EXPECT_EQ(scalar_text("PRAGMA journal_mode"), "wal");
  // Sales go on in the restored file.
  exec("INSERT INTO goods(id,name) VALUES('after','后')");
  db.conn.reset();
  EXPECT_EQ(goods_in(guest), 2);
}

// Numbers handed out before a restore may already be in the cloud, which takes each once.
TEST_F(BackupsTest, OrderNumbersNeverRepeatAfterARestore) {
  exec("INSERT INTO goods(id,name,price,stock) VALUES('g1','猫粮',10,50)");
  // Cuts the reply just after client_no, so only the id and number are compared, not the
  // created_at time.
  auto sale = [&] {
    std::string r = call("checkout", R"({"req":[[["g1","猫粮",10,1]],"cash"]})");
    size_t at = r.find("\"client_no\":\"");
    return at == std::string::npos ? r : r.substr(0, r.find(',', at));
  };
  // The order id and the six-digit counter in client_no grow together, so one number builds both.
  auto no = [](int id) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ok {\"id\":%d,\"client_no\":\"ZQV-000000-%06d-20240501\"", id,
                  id);
    return std::string(buf);
  };
  EXPECT_EQ(sale(), no(1));
  ASSERT_TRUE(call("backup_db", R"({"tag":"one"})").starts_with("ok"));
  EXPECT_EQ(sale(), no(2));
  EXPECT_EQ(sale(), no(3));

  // The restored database holds one order, yet the next number is 4, not 2: the highest number
  // already handed out is kept.
  ASSERT_TRUE(call("restore_backup", R"({"file":"one.db"})").starts_with("ok"));
  EXPECT_EQ(scalar_i64("SELECT count(*) FROM local_orders"), 1);
  EXPECT_EQ(sale(), no(4));
  // Restoring once more keeps the greatest number of every database on the way.
  app.clock = fixed_clock(kNoonMay1 + 1000);
  ASSERT_TRUE(call("restore_backup", R"({"file":"one.db"})").starts_with("ok"));
  EXPECT_EQ(sale(), no(5));
  // A backup with later sales than the open database keeps its own numbers.
  ASSERT_TRUE(call("backup_db", R"({"tag":"five"})").starts_with("ok"));
  app.clock = fixed_clock(kNoonMay1 + 2000);
  ASSERT_TRUE(call("restore_backup", R"({"file":"one.db"})").starts_with("ok"));
  app.clock = fixed_clock(kNoonMay1 + 3000);
  ASSERT_TRUE(call("restore_backup", R"({"file":"five.db"})").starts_with("ok"));
  EXPECT_EQ(sale(), no(6));
}

TEST_F(BackupsTest, StartUpRemovesLeftoversOfInterruptedCopies) {
  fs::create_directories(backups);
  // Anything ending in .part, plus its -part-journal, counts as a leftover in both data and
  // backups. notes.part.txt survives because .part is not at its end.
  const char* stale[] = {"backups/backup-1.db.part", "backups/backup-1.db.part-journal",
                         "data/u1.db.part", "data/u1.db.part-journal", "data/guest.db.old.db.part"};
  const char* kept[] = {"backups/keep.db", "backups/notes.part.txt", "data/guest.db"};
  for (const char* f : stale) std::ofstream(tmp.path / f) << "x";
  std::ofstream(tmp.path / "backups/keep.db") << "x";
  std::ofstream(tmp.path / "backups/notes.part.txt") << "x";
  // The fixture's connection closes before setup_store reopens the store.
  db.conn.reset();
  testing::internal::CaptureStdout();
  auto r = setup_store(app, dir);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.has_value()) << r.error();
  for (const char* f : stale) EXPECT_FALSE(fs::exists(tmp.path / f)) << f;
  for (const char* f : kept) EXPECT_TRUE(fs::exists(tmp.path / f)) << f;
}
