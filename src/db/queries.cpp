/*
 * Runs the read queries behind the lists and searches. Each SELECT text is built once, at static
 * initialization, from a record's column_list, so its columns line up with the index order that
 * fields_from_row reads. Each function takes the cached statement for its text and binds the
 * keyword pattern or limit. It then either collects every row through the record's row reader or
 * reads a single row. The std::string constants live for the whole program, so their c_str()
 * addresses stay fixed and can key the statement cache.
 */
#include "db/queries.h"

#include <string>

#include "db/row_read.h"

namespace {

// Each SELECT lists the columns its record's row reader takes by index. The texts live as long as
// the program, so their addresses can key the statement cache.
template <class T>
std::string select_sql(std::string_view rest) {
  // For Member this gives "SELECT id,name,phone,balance,points,level,pets,updated_at" followed by
  // the rest on a new line.
  return "SELECT " + column_list<T>() + "\n       " + std::string(rest);
}

const std::string kOrdersAll = select_sql<OrderRow>("FROM local_orders ORDER BY id DESC LIMIT ?1");
const std::string kOrdersPending =
    select_sql<OrderRow>("FROM local_orders WHERE synced=0 ORDER BY id ASC LIMIT ?1");
// ?1 appears twice but is one parameter. For kw "milk", ?1 is "%milk%" and ?2 is "milk", so a
// goods named exactly "milk" sorts ahead of "milk tea".
const std::string kSearchGoods = select_sql<Goods>(
    "FROM goods WHERE status=1 AND (name LIKE ?1 OR barcode LIKE ?1)\n"
    "       ORDER BY CASE WHEN name=?2 THEN 0 ELSE 1 END, name LIMIT ?3");
// kStockLow and kStockAll take only the pattern; their 500 cap is written into the SQL, not bound.
const std::string kStockLow = select_sql<Goods>(
    "FROM goods WHERE status=1 AND stock<=5 AND (name LIKE ?1 OR barcode LIKE ?1)\n"
    "       ORDER BY stock ASC, name LIMIT 500");
const std::string kStockAll = select_sql<Goods>(
    "FROM goods WHERE status=1 AND (name LIKE ?1 OR barcode LIKE ?1)\n"
    "       ORDER BY category, name LIMIT 500");
const std::string kFindMember =
    select_sql<Member>("FROM members WHERE phone LIKE ?1 OR name LIKE ?1 LIMIT 1");
const std::string kListMembers = select_sql<Member>(
    "FROM members WHERE name LIKE ?1 OR phone LIKE ?1 OR pets LIKE ?1\n"
    "       ORDER BY balance DESC, name LIMIT 500");

// An empty kw gives "%%", which matches every non-NULL value, so an empty search lists every row
// that has the searched text present.
std::string pattern(std::string_view kw) {
  return "%" + std::string(kw) + "%";
}

// Steps a bound statement to its end, mapping every row; the first bad row fails the read.
template <class T>
[[nodiscard]] Result<std::vector<T>> collect(Stmt& st, Result<T> (*from_row)(const Stmt&)) {
  std::vector<T> out;
  for (;;) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    // false means the statement is done; a query with no rows returns an empty vector.
    if (!*row) return out;
    auto rec = from_row(st);
    if (!rec) return std::unexpected(rec.error());
    out.push_back(std::move(*rec));
  }
}

}  // namespace

Result<int64_t> query_count(sqlite3* c, const char* sql) {
  auto st = Stmt::cached(c, sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // COUNT(*) always yields one row; this guards a statement passed in that yields none.
  if (!*row) return std::unexpected(std::string("no row"));
  return row_integer(*st, 0);
}

Result<OrderRow> order_from_row(const Stmt& st) {
  return fields_from_row<OrderRow>(st);
}

Result<std::vector<OrderRow>> query_orders(sqlite3* c, int64_t limit, bool only_pending) {
  auto st = Stmt::cached(c, (only_pending ? kOrdersPending : kOrdersAll).c_str());
  if (!st) return std::unexpected(st.error());
  st->bind(1, limit);
  return collect(*st, order_from_row);
}

Result<std::vector<Goods>> search_goods(sqlite3* c, std::string_view kw, int64_t limit) {
  auto st = Stmt::cached(c, kSearchGoods.c_str());
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw)).bind(2, kw).bind(3, limit);
  return collect(*st, goods_from_row);
}

Result<std::optional<Member>> find_member(sqlite3* c, std::string_view kw) {
  auto st = Stmt::cached(c, kFindMember.c_str());
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw));
  // Only one step is taken; the rest of the result needs no stepping because the handle's
  // destructor resets the statement.
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  // No match is an empty optional, not an error.
  if (!*row) return std::optional<Member>{};
  auto m = member_from_row(*st);
  if (!m) return std::unexpected(m.error());
  return std::optional<Member>{std::move(*m)};
}

Result<std::vector<Goods>> list_stock(sqlite3* c, std::string_view kw, bool low_only) {
  auto st = Stmt::cached(c, (low_only ? kStockLow : kStockAll).c_str());
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw));
  return collect(*st, goods_from_row);
}

Result<std::vector<Member>> list_members(sqlite3* c, std::string_view kw) {
  auto st = Stmt::cached(c, kListMembers.c_str());
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw));
  return collect(*st, member_from_row);
}
