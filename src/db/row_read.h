// Reading one column of a result row into a record field. Each reader accepts only the storage
// classes its field can hold, so a wrongly typed value fails the query instead of reading as 0.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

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
