/*
 * Implements the SQLite wrappers. A process-wide cache holds prepared statements keyed by
 * connection and SQL address. The Stmt handle takes its statement out of that cache and, in its
 * destructor, puts it back reset with its bindings cleared. Closing a connection first finalizes
 * the statements idle in the cache. Transactions run their BEGIN, COMMIT and ROLLBACK through
 * cached statements. Bind errors are stored and reported by the next step.
 */
#include "db/sqlite.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// Prepared statements kept per connection, keyed by the address of their SQL literal. A statement
// in use is taken out of the cache, so a nested use of the same SQL prepares its own.
struct StmtCache {
  std::mutex mu;
  // Ordered by (connection, address), so one connection's entries sit next to each other and
  // ConnClose can walk them in one run.
  std::map<std::pair<sqlite3*, const char*>, sqlite3_stmt*> free;
};

StmtCache& stmt_cache() {
  // Allocated once and never deleted, so it is still usable from Stmt or connection destructors
  // that run at program exit.
  static StmtCache* cache = new StmtCache;
  return *cache;
}

sqlite3_stmt* take_cached(sqlite3* c, const char* sql) {
  StmtCache& sc = stmt_cache();
  std::lock_guard lk(sc.mu);
  auto it = sc.free.find({c, sql});
  if (it == sc.free.end()) return nullptr;
  sqlite3_stmt* s = it->second;
  sc.free.erase(it);
  return s;
}

void give_back(sqlite3* c, const char* key, sqlite3_stmt* s) {
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  StmtCache& sc = stmt_cache();
  std::lock_guard lk(sc.mu);
  auto [it, fresh] = sc.free.emplace(std::pair{c, key}, s);
  // If the key already holds an idle statement (a nested use of the same SQL came back first),
  // this one is finalized, so at most one idle statement per key remains.
  if (!fresh) sqlite3_finalize(s);
}

}  // namespace

void ConnClose::operator()(sqlite3* c) const {
  {
    StmtCache& sc = stmt_cache();
    std::lock_guard lk(sc.mu);
    // Starts at the first entry for c and stops at the first entry belonging to another
    // connection.
    for (auto it = sc.free.lower_bound({c, nullptr});
         it != sc.free.end() && it->first.first == c;) {
      sqlite3_finalize(it->second);
      it = sc.free.erase(it);
    }
  }
  // sqlite3_close_v2 defers the real close while statements still handed out remain unfinalized.
  sqlite3_close_v2(c);
}

Stmt::~Stmt() {
  if (!s_) return;
  // A statement from cached() returns to the cache; one from prepare() is finalized.
  if (cache_key_)
    give_back(c_, cache_key_, s_);
  else
    sqlite3_finalize(s_);
}

Result<Stmt> Stmt::cached(sqlite3* c, const char* sql) {
  // A reused statement needs no reset here, since give_back already reset it and cleared its
  // bindings.
  if (sqlite3_stmt* s = take_cached(c, sql)) return Stmt(c, s, sql);
  sqlite3_stmt* s = nullptr;
  // Length -1 reads the SQL up to its terminating NUL; SQLITE_PREPARE_PERSISTENT tells SQLite the
  // statement will be kept and reused.
  if (sqlite3_prepare_v3(c, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return std::unexpected(db_errmsg(c));
  }
  return Stmt(c, s, sql);
}

std::string db_errmsg(sqlite3* c) {
  return sqlite3_errmsg(c);
}

Status exec_sql(sqlite3* c, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(c, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Prefers the message sqlite3_exec produced, falling back to the connection's last error.
    std::string msg = err ? err : db_errmsg(c);
    sqlite3_free(err);
    return std::unexpected(msg);
  }
  return {};
}

Result<Stmt> Stmt::prepare(sqlite3* c, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The explicit length means the view need not be NUL-terminated; text after the first statement
  // is ignored.
  if (sqlite3_prepare_v2(c, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return std::unexpected(db_errmsg(c));
  }
  return Stmt(c, s);
}

Stmt& Stmt::bind(int i, int64_t v) {
  int rc = sqlite3_bind_int64(s_, i, v);
  // Only the first failing code is kept; later binds still run but do not overwrite it.
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  int rc = sqlite3_bind_double(s_, i, v);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the string from pattern()
  // may end right after this call.
  int rc = sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}
Stmt& Stmt::bind(int i, const std::optional<std::string>& v) {
  // An empty optional binds NULL.
  return v ? bind(i, std::string_view(*v)) : bind_null(i);
}
Stmt& Stmt::bind(int i, const std::optional<double>& v) {
  return v ? bind(i, *v) : bind_null(i);
}
Stmt& Stmt::bind_null(int i) {
  int rc = sqlite3_bind_null(s_, i);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Result<bool> Stmt::step() {
  // A pending bind error is reported once and cleared, and the statement is not stepped.
  if (bind_rc_ != SQLITE_OK) {
    int rc = bind_rc_;
    bind_rc_ = SQLITE_OK;
    return std::unexpected(std::string(sqlite3_errstr(rc)));
  }
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY or a constraint failure, returns the connection's message.
  return std::unexpected(db_errmsg(c_));
}

Status Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

std::string Stmt::col_text(int i) const {
  const unsigned char* t = sqlite3_column_text(s_, i);
  // SQLite returns a null pointer for a NULL value, which reads as an empty string.
  if (!t) return {};
  // The byte count is taken after sqlite3_column_text, as SQLite requires, and keeps any embedded
  // NUL bytes.
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

namespace {
[[nodiscard]] Status run_cached(sqlite3* c, const char* sql) {
  auto st = Stmt::cached(c, sql);
  if (!st) return std::unexpected(st.error());
  return st->run();
}
}  // namespace

Result<Tx> Tx::begin(sqlite3* c, const char* sql) {
  // The begin SQL is also a cache key, so a caller's own text must keep its address the way the
  // default literal does.
  if (auto r = run_cached(c, sql); !r) return std::unexpected(r.error());
  return Tx(c);
}

Status Tx::commit() {
  if (!open_) return {};
  if (auto r = run_cached(c_, "COMMIT"); !r) {
    // rollback() clears open_, so the destructor does not roll back a second time.
    rollback();
    return r;
  }
  open_ = false;
  return {};
}

void Tx::rollback() {
  if (!open_) return;
  open_ = false;
  // sqlite3_get_autocommit returns 0 only while a transaction is open. If SQLite has already ended
  // it, no ROLLBACK is sent. ROLLBACK's own result is discarded.
  if (sqlite3_get_autocommit(c_) == 0) (void)run_cached(c_, "ROLLBACK");
}
