// Reading one column of a result row into a record field. Each reader accepts only the storage
// classes its field can hold, so a wrongly typed value fails the query instead of reading as 0.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.h"

// The failure names the storage class found, the column index and the column name.
DbResult<std::string> row_text(const Stmt& st, int i);
DbResult<std::optional<std::string>> row_opt_text(const Stmt& st, int i);
// REAL, or an INTEGER taken as its double.
DbResult<double> row_real(const Stmt& st, int i);
DbResult<std::optional<double>> row_opt_real(const Stmt& st, int i);
// INTEGER only: a REAL in an integer column (such as 1.5) fails.
DbResult<int64_t> row_integer(const Stmt& st, int i);

// Moves a read value into its field, or keeps the error: chain the columns with && in index order
// so the first failing column ends the row.
template <class T>
bool take(DbResult<T>&& r, T& dst, DbErr& err) {
  if (!r) {
    err = std::move(r.error());
    return false;
  }
  dst = std::move(*r);
  return true;
}
