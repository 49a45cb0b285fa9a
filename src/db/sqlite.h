// Thin RAII over the SQLite C API: a connection, a prepared statement, a transaction that rolls
// back unless committed. Errors are SQLite's own messages.
//
//   auto tx = Tx::begin(c);                   // rolled back unless committed
//   if (!tx) return std::unexpected(tx.error());
//   auto st = Stmt::cached(c, "SELECT balance FROM members WHERE id=?1");  // prepared once
//   if (!st) return std::unexpected(st.error());
//   auto row = st->bind(1, id).step();        // true: a row, read with st->col_f64(0)
//   if (!row) return std::unexpected(row.error());
//   ...
//   return tx->commit();
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.h"

// Finalizes the connection's cached statements, then closes it.
struct ConnClose {
  void operator()(sqlite3* c) const;
};
using Conn = std::unique_ptr<sqlite3, ConnClose>;

std::string db_errmsg(sqlite3* c);

// Runs one or more statements without parameters.
[[nodiscard]] Status exec_sql(sqlite3* c, const char* sql);

class Stmt {
 public:
  [[nodiscard]] static Result<Stmt> prepare(sqlite3* c, std::string_view sql);
  // A statement prepared once per connection and kept until the connection closes; `sql` must
  // keep its address and text while the program runs, as a literal does (the address is the key).
  // Handed back reset when this handle ends.
  [[nodiscard]] static Result<Stmt> cached(sqlite3* c, const char* sql);
  Stmt(Stmt&& o) noexcept : c_(o.c_), s_(o.s_), cache_key_(o.cache_key_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::optional<std::string>& v);
  Stmt& bind(int i, const std::optional<double>& v);
  Stmt& bind_null(int i);
  // The first bind failure, reported by the next step().
  // true: a row is ready; false: done.
  [[nodiscard]] Result<bool> step();
  // Steps to the end, for statements that return no rows.
  [[nodiscard]] Status run();
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

  int col_type(int i) const { return sqlite3_column_type(s_, i); }
  int64_t col_i64(int i) const { return sqlite3_column_int64(s_, i); }
  double col_f64(int i) const { return sqlite3_column_double(s_, i); }
  std::string col_text(int i) const;
  sqlite3_stmt* raw() const { return s_; }

 private:
  Stmt(sqlite3* c, sqlite3_stmt* s, const char* cache_key = nullptr)
      : c_(c), s_(s), cache_key_(cache_key) {}
  sqlite3* c_;
  sqlite3_stmt* s_;
  const char* cache_key_;  // set for a statement that goes back to the cache
  int bind_rc_ = SQLITE_OK;
};

// BEGIN on construction (see begin()), ROLLBACK on destruction unless commit() succeeded.
class Tx {
 public:
  [[nodiscard]] static Result<Tx> begin(sqlite3* c, const char* sql = "BEGIN DEFERRED");
  Tx(Tx&& o) noexcept : c_(o.c_), open_(o.open_) { o.open_ = false; }
  Tx& operator=(Tx&&) = delete;
  ~Tx() { rollback(); }
  // A failed COMMIT leaves the transaction open; it is rolled back here so nothing half-done stays.
  [[nodiscard]] Status commit();
  void rollback();

 private:
  explicit Tx(sqlite3* c) : c_(c), open_(true) {}
  sqlite3* c_;
  bool open_;
};
