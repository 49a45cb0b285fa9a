#include "db/sqlite.h"

std::string db_errmsg(sqlite3* c) {
  return sqlite3_errmsg(c);
}

DbResult<> exec_sql(sqlite3* c, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(c, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : db_errmsg(c);
    sqlite3_free(err);
    return std::unexpected(msg);
  }
  return {};
}

DbResult<Stmt> Stmt::prepare(sqlite3* c, std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(c, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return std::unexpected(db_errmsg(c));
  }
  return Stmt(c, s);
}

Stmt& Stmt::bind(int i, int64_t v) {
  int rc = sqlite3_bind_int64(s_, i, v);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  int rc = sqlite3_bind_double(s_, i, v);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  int rc = sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}
Stmt& Stmt::bind(int i, const std::optional<std::string>& v) {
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

DbResult<bool> Stmt::step() {
  if (bind_rc_ != SQLITE_OK) {
    int rc = bind_rc_;
    bind_rc_ = SQLITE_OK;
    return std::unexpected(std::string(sqlite3_errstr(rc)));
  }
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(db_errmsg(c_));
}

DbResult<> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

std::string Stmt::col_text(int i) const {
  const unsigned char* t = sqlite3_column_text(s_, i);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<size_t>(sqlite3_column_bytes(s_, i)));
}

DbResult<Tx> Tx::begin(sqlite3* c, const char* sql) {
  if (auto r = exec_sql(c, sql); !r) return std::unexpected(r.error());
  return Tx(c);
}

DbResult<> Tx::commit() {
  if (!open_) return {};
  if (auto r = exec_sql(c_, "COMMIT"); !r) {
    rollback();
    return r;
  }
  open_ = false;
  return {};
}

void Tx::rollback() {
  if (!open_) return;
  open_ = false;
  if (sqlite3_get_autocommit(c_) == 0) sqlite3_exec(c_, "ROLLBACK", nullptr, nullptr, nullptr);
}
