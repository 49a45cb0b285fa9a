// The account database: opening with the schema, the kv settings, the device number, the online
// copy, and the shared handle `Db` whose lock is poisoned for good when a holder fails inside it.
#pragma once
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/clock.h"
#include "db/sqlite.h"
#include "json/result.h"

[[nodiscard]] Result<Conn> open_db(const std::string& path);
// The tables and indexes (CREATE ... IF NOT EXISTS) and the column upgrades, without the journal
// settings of open_db.
[[nodiscard]] Status create_tables(sqlite3* c);

// Absent for a missing row, a NULL or non-text value, text that is not UTF-8, or any read failure.
std::optional<std::string> kv_get(sqlite3* c, std::string_view key);
[[nodiscard]] Status kv_set(sqlite3* c, std::string_view key, std::string_view value);

[[nodiscard]] Result<std::string> ensure_device_no(sqlite3* c, const Clock& clock);

// Consistent copy of the open database into `dest` (VACUUM INTO).
[[nodiscard]] Status backup_to(sqlite3* c, const std::string& dest);

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

struct Db {
  std::mutex mu;
  Conn conn;
  bool poisoned = false;
};

// Holds Db's lock; marks it poisoned when destroyed while an exception escapes the section.
class DbLock {
 public:
  DbLock(DbLock&& o) noexcept : db_(o.db_), lk_(std::move(o.lk_)), exceptions_(o.exceptions_) {}
  ~DbLock() {
    if (lk_.owns_lock() && std::uncaught_exceptions() > exceptions_) db_->poisoned = true;
  }
  sqlite3* conn() const { return db_->conn.get(); }
  Db& db() const { return *db_; }
  void unlock() {
    if (lk_.owns_lock()) lk_.unlock();
  }

 private:
  friend Result<DbLock> lock_db(Db& db);
  explicit DbLock(Db& db) : db_(&db), lk_(db.mu), exceptions_(std::uncaught_exceptions()) {}
  Db* db_;
  std::unique_lock<std::mutex> lk_;
  int exceptions_;
};

// The poisoned-lock text when a holder failed inside before.
[[nodiscard]] Result<DbLock> lock_db(Db& db);

// Locks Db, runs `fn` on the connection and unlocks before returning, so a reply is never written
// under the lock. Gives the lock's error, or fn's own result (a Result):
//
//   auto rows = with_db(app.db, [&](sqlite3* c) { return list_members(c, kw); });
//   if (!rows) return std::unexpected(rows.error());
template <class F>
[[nodiscard]] std::invoke_result_t<F, sqlite3*> with_db(Db& db, F&& fn) {
  auto lk = lock_db(db);
  if (!lk) return std::unexpected(lk.error());
  return std::forward<F>(fn)(lk->conn());
}
