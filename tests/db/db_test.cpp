#include <gtest/gtest.h>

#include <fstream>

#include "db/db.h"
#include "support/test_support.h"

namespace {

// Names of every schema object of the given type, sorted; SQLite's own sqlite_ objects are left
// out so the expected lists stay fixed.
std::vector<std::string> names_of(sqlite3* c, const char* type) {
  auto st = Stmt::prepare(
      c, "SELECT name FROM sqlite_master WHERE type=?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  st->bind(1, type);
  std::vector<std::string> out;
  while (*st->step()) out.push_back(st->col_text(0));
  return out;
}

// True when the table has a column of that name: step() yields true only when a row came back.
bool has_column(sqlite3* c, const char* table, const char* column) {
  auto st = Stmt::prepare(
      c, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name=?1");
  st->bind(1, column);
  return *st->step();
}

}  // namespace

// open_db must create the missing a/b/c folders, all five tables and five indexes, the is_demo
// columns, and switch the journal to write-ahead logging.
TEST(OpenDb, NewPathInMissingFolderGetsTheWholeSchema) {
  TempDir tmp;
  std::string path = tmp.file("a/b/c/acc.db");
  auto c = open_db(path);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(names_of(c->get(), "table"),
            (std::vector<std::string>{"balance_logs", "goods", "kv", "local_orders", "members"}));
  EXPECT_EQ(names_of(c->get(), "index"),
            (std::vector<std::string>{"idx_goods_barcode", "idx_goods_name", "idx_members_phone",
                                      "idx_orders_created", "idx_orders_synced"}));
  EXPECT_TRUE(has_column(c->get(), "goods", "is_demo"));
  EXPECT_TRUE(has_column(c->get(), "members", "is_demo"));
  auto st = Stmt::prepare(c->get(), "PRAGMA journal_mode");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->col_text(0), "wal");
}

// Rows and kv settings written through one connection must be read back through a second one,
// opened after the first closes at the end of the block.
TEST(OpenDb, ReopenKeepsRowsAndSettings) {
  TempDir tmp;
  std::string path = tmp.file("acc.db");
  {
    auto c = open_db(path);
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE(exec_sql(c->get(), "INSERT INTO goods(id,name,is_demo) VALUES('g1','x',1)"));
    ASSERT_TRUE(kv_set(c->get(), "store_name", "店"));
  }
  auto c = open_db(path);
  ASSERT_TRUE(c.has_value()) << c.error();
  auto st = Stmt::prepare(c->get(), "SELECT name, is_demo FROM goods WHERE id='g1'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->col_text(0), "x");
  EXPECT_EQ(st->col_i64(1), 1);
  EXPECT_EQ(kv_get(c->get(), "store_name"), "店");
}

// Builds goods and members as a file without is_demo has them. open_db must add the column, so old
// rows read an INTEGER 0, and create the missing tables, so five exist.
TEST(OpenDb, FileFromBeforeTheDemoFlagGainsIt) {
  TempDir tmp;
  std::string path = tmp.file("old.db");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    Conn c(raw);
    ASSERT_TRUE(
        exec_sql(raw,
                 "CREATE TABLE goods (id TEXT PRIMARY KEY, name TEXT NOT NULL, barcode TEXT, "
                 "pinyin TEXT, price REAL NOT NULL DEFAULT 0, member_price REAL DEFAULT 0, "
                 "cost REAL DEFAULT 0, stock REAL DEFAULT 0, unit TEXT DEFAULT '件', "
                 "category TEXT, spec TEXT, image TEXT, status INTEGER DEFAULT 1, updated_at TEXT);"
                 "CREATE TABLE members (id TEXT PRIMARY KEY, name TEXT, phone TEXT, balance REAL "
                 "DEFAULT 0, points REAL DEFAULT 0, level TEXT, pets TEXT, updated_at TEXT);"
                 "INSERT INTO goods(id,name) VALUES('g1','old');"
                 "INSERT INTO members(id,name) VALUES('m1','old');"));
  }
  auto c = open_db(path);
  ASSERT_TRUE(c.has_value()) << c.error();
  auto st = Stmt::prepare(c->get(),
                          "SELECT (SELECT is_demo FROM goods WHERE id='g1'), (SELECT is_demo FROM "
                          "members WHERE id='m1')");
  ASSERT_TRUE(*st->step());
  // The stored type is checked as well as the value, so the added column must hold a real integer.
  EXPECT_EQ(st->col_type(0), SQLITE_INTEGER);
  EXPECT_EQ(st->col_i64(0), 0);
  EXPECT_EQ(st->col_i64(1), 0);
  EXPECT_EQ(names_of(c->get(), "table").size(), 5u);
}

// A text file with no SQLite header: open_db returns SQLite's own message instead of a handle.
TEST(OpenDb, FileThatIsNotADatabaseFails) {
  TempDir tmp;
  std::string path = tmp.file("notes.db");
  std::ofstream(path)
      << "these are my notes, not a database, and long enough to have a header......";
  auto c = open_db(path);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "file is not a database");
}

// A directory stands where the file should be: the error carries SQLite's message followed by the
// path.
TEST(OpenDb, UnopenablePathNamesThePath) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.path / "dir.db");
  std::string path = tmp.file("dir.db");
  auto c = open_db(path);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "unable to open database file: " + path);
}

// kv_get returns a value only for text: a missing key, a NULL and a blob all read as absent, while
// an empty text stays an empty string. kv_set replaces an existing key.
TEST(Kv, AbsentForMissingNullAndNonTextValues) {
  TempDir tmp;
  auto c = open_db(tmp.file("kv.db"));
  ASSERT_TRUE(c.has_value());
  sqlite3* db = c->get();
  ASSERT_TRUE(exec_sql(db, "INSERT INTO kv VALUES('n',NULL),('i',X'35'),('t','')"));
  EXPECT_EQ(kv_get(db, "missing"), std::nullopt);
  EXPECT_EQ(kv_get(db, "n"), std::nullopt);
  EXPECT_EQ(kv_get(db, "i"), std::nullopt);
  EXPECT_EQ(kv_get(db, "t"), "");
  ASSERT_TRUE(kv_set(db, "t", "a"));
  ASSERT_TRUE(kv_set(db, "t", "b"));
  EXPECT_EQ(kv_get(db, "t"), "b");
}

// The device number is made from the clock only when kv has none. Its digits are the last six
// characters of the millisecond count, or all of them when there are fewer: 1714536004213 gives
// 004213, while 42 gives 42. Once a number is stored, later clocks are ignored. Even a stored
// empty text is returned as it is; only removing the row lets a new number be made.
TEST(DeviceNo, MadeOnceFromTheMillisecondClock) {
  TempDir tmp;
  auto c = open_db(tmp.file("d.db"));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*ensure_device_no(c->get(), fixed_clock(1714536004213)), "ZQV-004213");
  EXPECT_EQ(*ensure_device_no(c->get(), fixed_clock(1999999999999)), "ZQV-004213");
  EXPECT_EQ(kv_get(c->get(), "device_no"), "ZQV-004213");

  ASSERT_TRUE(kv_set(c->get(), "device_no", ""));
  EXPECT_EQ(*ensure_device_no(c->get(), fixed_clock(1)), "");

  ASSERT_TRUE(exec_sql(c->get(), "DELETE FROM kv"));
  EXPECT_EQ(*ensure_device_no(c->get(), fixed_clock(42)), "ZQV-42");
}

// A trigger makes every kv insert fail: the SQLite error comes back as the result and no device
// number is left stored.
TEST(DeviceNo, StoreFailureIsReturnedAndNotRemembered) {
  TempDir tmp;
  auto c = open_db(tmp.file("d.db"));
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(exec_sql(
      c->get(),
      "CREATE TRIGGER no_kv BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT,'disk full'); END"));
  auto r = ensure_device_no(c->get(), fixed_clock(1714536004213));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "disk full");
  EXPECT_EQ(kv_get(c->get(), "device_no"), std::nullopt);
}

// All four texts come from the same Clock reading in the test time zone; one millisecond-exact
// second later the day rolls over.
TEST(TimeTexts, LocalFormsFromOneClock) {
  use_test_time_zone();
  Clock c = fixed_clock(1714579199000);  // 2024-05-01 23:59:59 +08:00
  EXPECT_EQ(now_str(c), "2024-05-01 23:59:59");
  EXPECT_EQ(day_str(c), "2024-05-01");
  EXPECT_EQ(order_date_str(c), "20240501");
  EXPECT_EQ(sync_stamp_str(c), "2024-05-01 23:59");
  EXPECT_EQ(now_str(fixed_clock(1714579200000)), "2024-05-02 00:00:00");
}

// The live file is in WAL mode, so the new row may sit only in the log, and the copy must still
// include it. The destination folder is missing and its name holds a quote. The second backup
// writes over the first, and no .part file may remain.
TEST(BackupTo, CopiesCommittedRowsStillInTheLog) {
  TempDir tmp;
  auto c = open_db(tmp.file("live.db"));
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(exec_sql(c->get(), "INSERT INTO goods(id,name) VALUES('g1','a')"));
  std::string dest = tmp.file("backups/it's here.db");
  ASSERT_TRUE(backup_to(c->get(), dest));
  ASSERT_TRUE(backup_to(c->get(), dest));  // over an existing copy
  EXPECT_FALSE(std::filesystem::exists(dest + ".part"));
  auto b = open_db(dest);
  ASSERT_TRUE(b.has_value());
  auto st = Stmt::prepare(b->get(), "SELECT name FROM goods");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->col_text(0), "a");
}

TEST(BackupTo, FailureLeavesNothingBehind) {
  TempDir tmp;
  auto c = open_db(tmp.file("live.db"));
  ASSERT_TRUE(c.has_value());
  std::filesystem::create_directories(tmp.path / "taken.db");
  auto r = backup_to(c->get(), tmp.file("taken.db"));
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path / "taken.db"));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("taken.db.part")));
}

// The guard is destroyed while the exception unwinds. After that, lock_db refuses every later
// call, not just the next one, with the poisoned-lock message.
TEST(DbLockTest, PoisonedForGoodAfterAFailureInside) {
  TempDir tmp;
  Db db;
  db.conn = std::move(*open_db(tmp.file("p.db")));
  try {
    auto lk = lock_db(db);
    ASSERT_TRUE(lk.has_value());
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto again = lock_db(db);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(lock_db(db).has_value());
}

// A handle that outlives main() closes through the statement cache during static destruction.
TEST(StmtCacheTest, ConnectionClosedAtExitDoesNotCrash) {
  // Static, so its connection closes after main() returns, during static destruction.
  static Db late;
  TempDir tmp;
  late.conn = std::move(*open_db(tmp.file("late.db")));
  // The test passes only if the process then exits without a crash.
  EXPECT_EQ(kv_get(late.conn.get(), "absent"), std::nullopt);  // leaves a cached statement
}
