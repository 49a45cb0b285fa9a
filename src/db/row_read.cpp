/*
 * Implements the column readers. Each one checks the column's storage class before converting, and
 * text must also be valid UTF-8. Failures carry text naming the class found, the index and the
 * column name, so a caller can tell which field of which row broke.
 */
#include "db/row_read.h"

#include "json/utf8.h"

namespace {

const char* class_name(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    // Any other code, SQLITE_NULL included, is reported as "Null".
    default:
      return "Null";
  }
}

std::string where(const Stmt& st, int i) {
  const char* name = sqlite3_column_name(st.raw(), i);
  // A null column name is written as empty, giving for example " at index: 3, name: ".
  return " at index: " + std::to_string(i) + ", name: " + (name ? name : "");
}

std::string bad_type(const Stmt& st, int i) {
  return std::string("Invalid column type ") + class_name(st.col_type(i)) + where(st, i);
}

[[nodiscard]] Result<std::string> checked_text(const Stmt& st, int i) {
  std::string s = st.col_text(i);
  // For example "Invalid UTF-8 text at index: 2, name: phone".
  if (!utf8_valid(s)) return std::unexpected("Invalid UTF-8 text" + where(st, i));
  return s;
}

}  // namespace

Result<std::string> row_text(const Stmt& st, int i) {
  // An INTEGER 5 in a text column fails with "Invalid column type Integer at index: 0, name: id"
  // instead of being converted to "5".
  if (st.col_type(i) != SQLITE_TEXT) return std::unexpected(bad_type(st, i));
  return checked_text(st, i);
}

Result<std::optional<std::string>> row_opt_text(const Stmt& st, int i) {
  // NULL is an empty optional; any other class goes through row_text's type and UTF-8 checks.
  if (st.col_type(i) == SQLITE_NULL) return std::optional<std::string>{};
  auto s = row_text(st, i);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>{std::move(*s)};
}

Result<double> row_real(const Stmt& st, int i) {
  int t = st.col_type(i);
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return std::unexpected(bad_type(st, i));
  // An INTEGER 3 reads as 3.0; TEXT and BLOB are refused.
  return st.col_f64(i);
}

Result<std::optional<double>> row_opt_real(const Stmt& st, int i) {
  if (st.col_type(i) == SQLITE_NULL) return std::optional<double>{};
  auto d = row_real(st, i);
  if (!d) return std::unexpected(d.error());
  return std::optional<double>{*d};
}

Result<int64_t> row_integer(const Stmt& st, int i) {
  if (st.col_type(i) != SQLITE_INTEGER) return std::unexpected(bad_type(st, i));
  return st.col_i64(i);
}
