// Reading one column of a result row into a record field. Each reader accepts only the storage
// classes its field can hold, so a wrongly typed value fails the query instead of reading as 0.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "json/result.h"

// The failure names the storage class found, the column index and the column name.
[[nodiscard]] Result<std::string> row_text(const Stmt& st, int i);
[[nodiscard]] Result<std::optional<std::string>> row_opt_text(const Stmt& st, int i);
// REAL, or an INTEGER taken as its double.
[[nodiscard]] Result<double> row_real(const Stmt& st, int i);
[[nodiscard]] Result<std::optional<double>> row_opt_real(const Stmt& st, int i);
// INTEGER only: a REAL in an integer column (such as 1.5) fails.
[[nodiscard]] Result<int64_t> row_integer(const Stmt& st, int i);

// Moves a read value into its field, or keeps the error: chain the columns with && in index order
// so the first failing column ends the row.
template <class T>
bool take(Result<T>&& r, T& dst, std::string& err) {
  if (!r) {
    err = std::move(r.error());
    return false;
  }
  dst = std::move(*r);
  return true;
}

// One column into a field by the field's type.
inline bool read_column(const Stmt& st, int i, std::string& dst, std::string& err) {
  return take(row_text(st, i), dst, err);
}
inline bool read_column(const Stmt& st, int i, std::optional<std::string>& dst, std::string& err) {
  return take(row_opt_text(st, i), dst, err);
}
inline bool read_column(const Stmt& st, int i, double& dst, std::string& err) {
  return take(row_real(st, i), dst, err);
}
inline bool read_column(const Stmt& st, int i, std::optional<double>& dst, std::string& err) {
  return take(row_opt_real(st, i), dst, err);
}
inline bool read_column(const Stmt& st, int i, int64_t& dst, std::string& err) {
  return take(row_integer(st, i), dst, err);
}

// "a,b,c": a record's fields as the column list of a SELECT that fields_from_row reads.
template <class T>
std::string column_list() {
  T rec;
  std::string out;
  for_each_field(rec, [&](std::string_view name, auto&, bool) {
    if (!out.empty()) out += ',';
    out += name;
  });
  return out;
}

// A row of a SELECT of column_list<T>(): column i is the record's i-th field.
template <class T>
[[nodiscard]] Result<T> fields_from_row(const Stmt& st) {
  T rec;
  std::string err;
  int i = 0;
  bool ok = true;
  for_each_field(
      rec, [&](std::string_view, auto& dst, bool) { ok = ok && read_column(st, i++, dst, err); });
  if (!ok) return std::unexpected(std::move(err));
  return rec;
}
