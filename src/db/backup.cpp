/*
 * Checks database files and prepares the file a restore will put in place. The copy path runs from
 * stage_backup_copy, which copies the source over a cleared destination, to fill_staged on a fresh
 * connection to the copy. fill_staged leaves the write-ahead log behind, rejects files that are
 * not store databases, brings the schema up to date, and writes the settings and order-id floor in
 * one transaction. If any step fails, the destination and its companion files are deleted.
 * check_db_file only opens a file and quick-checks it.
 */
#include "db/backup.h"

#include <filesystem>

#include "db/checkout.h"
#include "db/db.h"

namespace fs = std::filesystem;

namespace {

// SQLite can return a handle even when opening fails, so Conn takes it before rc is read, and that
// handle's message is preferred over the bare code text. The busy timeout makes a locked file wait
// up to 5000 ms instead of failing at once.
[[nodiscard]] Result<Conn> open_with(const std::string& name, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  Conn conn(raw);
  if (rc != SQLITE_OK)
    return std::unexpected(raw ? db_errmsg(raw) : std::string(sqlite3_errstr(rc)));
  sqlite3_busy_timeout(raw, 5000);
  return conn;
}

[[nodiscard]] Status quick_check(sqlite3* c) {
  auto st = Stmt::prepare(c, "PRAGMA quick_check");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(std::string("quick_check returned nothing"));
  std::string first = st->col_text(0);
  if (first != "ok") return std::unexpected(first);
  return {};
}

// The first column of the first row as an integer, or 0 when the query gives no row.
[[nodiscard]] Result<int64_t> scalar(sqlite3* c, const char* sql) {
  auto st = Stmt::prepare(c, sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  return *row ? st->col_i64(0) : 0;
}

// A store database has pages and at least one of the store's tables; an empty file or a foreign
// database would otherwise restore as an empty shop.
[[nodiscard]] Status check_store_file(sqlite3* c) {
  const std::string not_db = "file is not a database";
  auto pages = scalar(c, "PRAGMA page_count");
  if (!pages) return std::unexpected(pages.error());
  if (*pages == 0) return std::unexpected(not_db);
  // The quick check runs only once the file is known to have pages.
  if (auto r = quick_check(c); !r) return r;
  auto tables = scalar(c,
                       "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name IN "
                       "('goods','members','local_orders','balance_logs','kv')");
  if (!tables) return std::unexpected(tables.error());
  if (*tables == 0) return std::unexpected(not_db);
  return {};
}

[[nodiscard]] Status fill_staged(sqlite3* c,
                                 const std::vector<std::pair<std::string, std::string>>& settings,
                                 int64_t order_floor) {
  // A copy taken from a database in WAL mode says so in its header; it must stand alone here.
  if (auto r = exec_sql(c, "PRAGMA journal_mode=DELETE"); !r) return r;
  // The check comes before create_tables, because create_tables would add the store's tables to a
  // foreign file and make the table count pass.
  if (auto r = check_store_file(c); !r) return r;
  if (auto r = create_tables(c); !r) return r;
  // The floor is compared and written inside the same write transaction as the settings, so either
  // all of them land or none do.
  auto tx = Tx::begin(c, "BEGIN IMMEDIATE");
  if (!tx) return std::unexpected(tx.error());
  for (const auto& [k, v] : settings)
    if (auto r = kv_set(c, k, v); !r) return r;
  auto greatest = greatest_order_id(c);
  if (!greatest) return std::unexpected(greatest.error());
  // greatest already includes any floor the copy holds. For example, order_floor 120 against a
  // greatest of 95 writes "120"; a greatest of 130 writes nothing.
  if (order_floor > *greatest)
    if (auto r = kv_set(c, kOrderIdFloorKey, std::to_string(order_floor)); !r) return r;
  return tx->commit();
}

}  // namespace

Status check_db_file(const std::string& path) {
  // Without the create flag, a missing path fails here instead of becoming a new empty database.
  auto conn = open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(conn.error());
  return quick_check(conn->get());
}

void remove_db_companions(const std::string& path) {
  std::error_code ec;
  // Errors go into ec and are ignored, so absent companions are not a failure.
  for (const char* s : {"-journal", "-wal", "-shm"}) fs::remove(path + s, ec);
}

Status stage_backup_copy(const std::string& src, const std::string& dest,
                         const std::vector<std::pair<std::string, std::string>>& settings,
                         int64_t order_floor) {
  std::error_code ec;
  // A FIFO or device under a backup's name is no backup; copying it would wait or never end.
  if (!fs::is_regular_file(src, ec)) return std::unexpected(std::string("not a regular file"));
  // A leftover journal or WAL beside dest could be applied to the new copy when it is opened, so
  // these go first. copy_file with default options also fails when dest exists.
  fs::remove(dest, ec);
  remove_db_companions(dest);
  fs::copy_file(src, dest, ec);
  if (ec) {
    fs::remove(dest, ec);
    return std::unexpected(ec.message());
  }
  Status r;
  {
    auto conn = open_with(dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    r = conn ? fill_staged(conn->get(), settings, order_floor)
             : Status(std::unexpected(conn.error()));
  }
  if (!r) {
    fs::remove(dest, ec);
    remove_db_companions(dest);
  }
  return r;
}
