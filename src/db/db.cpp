#include "db/db.h"

#include <filesystem>

#include "json/utf8.h"

namespace {

// foreign_keys is a per-connection setting, so it is applied on every open.
const char* kPragmas = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
)SQL";

// Every statement is IF NOT EXISTS, so running this on an existing file changes nothing.
const char* kTables = R"SQL(
-- 商品（云端同步下来）
CREATE TABLE IF NOT EXISTS goods (
  id           TEXT PRIMARY KEY,
  name         TEXT NOT NULL,
  barcode      TEXT,
  pinyin       TEXT,
  price        REAL NOT NULL DEFAULT 0,
  member_price REAL DEFAULT 0,
  cost         REAL DEFAULT 0,
  stock        REAL DEFAULT 0,
  unit         TEXT DEFAULT '件',
  category     TEXT,
  spec         TEXT,
  image        TEXT,
  status       INTEGER DEFAULT 1,
  updated_at   TEXT
);
CREATE INDEX IF NOT EXISTS idx_goods_barcode ON goods(barcode);
CREATE INDEX IF NOT EXISTS idx_goods_name ON goods(name);

-- 会员（云端同步下来）
CREATE TABLE IF NOT EXISTS members (
  id         TEXT PRIMARY KEY,
  name       TEXT,
  phone      TEXT,
  balance    REAL DEFAULT 0,
  points     REAL DEFAULT 0,
  level      TEXT,
  pets       TEXT,
  updated_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_members_phone ON members(phone);

-- 本地订单（离线开单 + 在线镜像）
CREATE TABLE IF NOT EXISTS local_orders (
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  client_no     TEXT NOT NULL UNIQUE, -- 幂等键
  store_id      INTEGER,
  items_json    TEXT NOT NULL,
  item_count    INTEGER DEFAULT 0,
  total         REAL DEFAULT 0,
  discount      REAL DEFAULT 0,
  payable       REAL DEFAULT 0,
  paid          REAL DEFAULT 0,
  pay_method    TEXT NOT NULL, -- cash | balance
  member_id     TEXT,
  member_name   TEXT,
  balance_after REAL,
  operator      TEXT,
  device_no     TEXT,
  remark        TEXT,
  created_at    TEXT NOT NULL,
  synced        INTEGER DEFAULT 0,
  synced_at     TEXT,
  remote_id     TEXT,
  sync_error    TEXT
);
CREATE INDEX IF NOT EXISTS idx_orders_synced ON local_orders(synced);
CREATE INDEX IF NOT EXISTS idx_orders_created ON local_orders(created_at);

-- 会员余额变动流水（离线扣减凭证）
CREATE TABLE IF NOT EXISTS balance_logs (
  id         INTEGER PRIMARY KEY AUTOINCREMENT,
  member_id  TEXT NOT NULL,
  delta      REAL NOT NULL,
  before_bal REAL,
  after_bal  REAL,
  order_no   TEXT,
  created_at TEXT NOT NULL,
  synced     INTEGER DEFAULT 0
);

-- 键值配置
CREATE TABLE IF NOT EXISTS kv (
  k TEXT PRIMARY KEY,
  v TEXT
);
)SQL";

}  // namespace

Result<Conn> open_db(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path);
  // A failure to create the directory is ignored here; it shows up as SQLite's cannot-open error
  // with the path added.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);

  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Conn conn(raw);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? db_errmsg(raw) : sqlite3_errstr(rc);
    // With extended codes, the primary code is the low byte, so SQLITE_CANTOPEN_ISDIR also gets
    // the path added.
    if ((rc & 0xff) == SQLITE_CANTOPEN) msg += ": " + path;
    return std::unexpected(msg);
  }
  sqlite3_busy_timeout(raw, 5000);
  if (auto r = exec_sql(raw, kPragmas); !r) return std::unexpected(r.error());
  if (auto r = create_tables(raw); !r) return std::unexpected(r.error());
  return conn;
}

Status create_tables(sqlite3* c) {
  if (auto r = exec_sql(c, kTables); !r) return r;
  // Files from before the demo flag gain it; on later opens these fail and that is expected.
  sqlite3_exec(c, "ALTER TABLE goods ADD COLUMN is_demo INTEGER DEFAULT 0", nullptr, nullptr,
               nullptr);
  sqlite3_exec(c, "ALTER TABLE members ADD COLUMN is_demo INTEGER DEFAULT 0", nullptr, nullptr,
               nullptr);
  return {};
}

std::optional<std::string> kv_get(sqlite3* c, std::string_view key) {
  auto st = Stmt::cached(c, "SELECT v FROM kv WHERE k=?1");
  if (!st) return std::nullopt;
  st->bind(1, key);
  auto row = st->step();
  // A read failure, a missing row and a non-text value all return the same absent result.
  if (!row || !*row || st->col_type(0) != SQLITE_TEXT) return std::nullopt;
  std::string v = st->col_text(0);
  // Bytes that are not UTF-8 cannot be a setting; they read as a failed read.
  if (!utf8_valid(v)) return std::nullopt;
  return v;
}

Status kv_set(sqlite3* c, std::string_view key, std::string_view value) {
  // An existing key has its value replaced rather than failing on the primary key.
  auto st = Stmt::cached(
      c, "INSERT INTO kv(k,v) VALUES(?1,?2) ON CONFLICT(k) DO UPDATE SET v=excluded.v");
  if (!st) return std::unexpected(st.error());
  st->bind(1, key).bind(2, value);
  return st->run();
}

Result<std::string> ensure_device_no(sqlite3* c, const Clock& clock) {
  // Later calls return the stored value. A stored value that kv_get reads as absent gets a new
  // number written over it.
  if (auto v = kv_get(c, "device_no")) return *v;
  std::string ms = std::to_string(clock.now_ms());
  // The last six digits of the millisecond reading are used: 123456789 gives "456789", and a
  // shorter reading is used whole.
  std::string tail = ms.size() > 6 ? ms.substr(ms.size() - 6) : ms;
  std::string no = "ZQV-" + tail;
  if (auto r = kv_set(c, "device_no", no); !r) return std::unexpected(r.error());
  return no;
}

Status backup_to(sqlite3* c, const std::string& dest) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p(dest);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // Written under a temporary name and renamed, so a failed copy never leaves a half file at dest.
  std::string tmp = dest + ".part";
  // VACUUM INTO needs its target to be absent or empty, so a stale part file from an earlier
  // attempt is removed first.
  fs::remove(tmp, ec);
  auto st = Stmt::prepare(c, "VACUUM INTO ?1");
  if (!st) return std::unexpected(st.error());
  st->bind(1, utf8_lossy(tmp));  // bound, never spliced into the SQL text
  if (auto r = st->run(); !r) {
    fs::remove(tmp, ec);
    return r;
  }
  // When dest exists as a file, rename replaces it.
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::unexpected(std::string("cannot move the copy into place: ") + dest);
  }
  return {};
}

Result<DbLock> lock_db(Db& db) {
  // The lock is taken before poisoned is read. On the error return, lk is destroyed without a
  // pending exception, so it unlocks without poisoning. A DbLock that has been moved from owns no
  // lock, so its destructor never marks poisoning.
  DbLock lk(db);
  if (db.poisoned) return std::unexpected(std::string(kPoisonedLock));
  return lk;
}
