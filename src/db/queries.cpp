#include "db/queries.h"

#include <string>

#include "db/row_read.h"

namespace {

#define ORDER_COLUMNS                                                                   \
  "SELECT id,client_no,items_json,item_count,total,discount,payable,paid,pay_method,\n" \
  "       member_id,member_name,balance_after,created_at,synced,sync_error\n"

const char* kOrdersAll = ORDER_COLUMNS "       FROM local_orders ORDER BY id DESC LIMIT ?1";
const char* kOrdersPending =
    ORDER_COLUMNS "       FROM local_orders WHERE synced=0 ORDER BY id ASC LIMIT ?1";

#define GOODS_SELECT \
  "SELECT "          \
  "id,name,barcode,price,member_price,cost,stock,unit,category,spec,image,status,updated_at\n"

const char* kSearchGoods = GOODS_SELECT
    "       FROM goods WHERE status=1 AND (name LIKE ?1 OR barcode LIKE ?1)\n"
    "       ORDER BY CASE WHEN name=?2 THEN 0 ELSE 1 END, name LIMIT ?3";
const char* kStockLow = GOODS_SELECT
    "       FROM goods WHERE status=1 AND stock<=5 AND (name LIKE ?1 OR barcode LIKE ?1)\n"
    "       ORDER BY stock ASC, name LIMIT 500";
const char* kStockAll = GOODS_SELECT
    "       FROM goods WHERE status=1 AND (name LIKE ?1 OR barcode LIKE ?1)\n"
    "       ORDER BY category, name LIMIT 500";

#define MEMBER_SELECT "SELECT id,name,phone,balance,points,level,pets,updated_at FROM members\n"

const char* kFindMember = MEMBER_SELECT "       WHERE phone LIKE ?1 OR name LIKE ?1 LIMIT 1";
const char* kListMembers = MEMBER_SELECT
    "       WHERE name LIKE ?1 OR phone LIKE ?1 OR pets LIKE ?1\n"
    "       ORDER BY balance DESC, name LIMIT 500";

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
  if (!*row) return std::unexpected(std::string("no row"));
  return row_integer(*st, 0);
}

Result<OrderRow> order_from_row(const Stmt& st) {
  OrderRow o;
  std::string e;
  if (take(row_integer(st, 0), o.id, e) && take(row_text(st, 1), o.client_no, e) &&
      take(row_text(st, 2), o.items_json, e) && take(row_integer(st, 3), o.item_count, e) &&
      take(row_real(st, 4), o.total, e) && take(row_real(st, 5), o.discount, e) &&
      take(row_real(st, 6), o.payable, e) && take(row_real(st, 7), o.paid, e) &&
      take(row_text(st, 8), o.pay_method, e) && take(row_opt_text(st, 9), o.member_id, e) &&
      take(row_opt_text(st, 10), o.member_name, e) &&
      take(row_opt_real(st, 11), o.balance_after, e) && take(row_text(st, 12), o.created_at, e) &&
      take(row_integer(st, 13), o.synced, e) && take(row_opt_text(st, 14), o.sync_error, e))
    return o;
  return std::unexpected(std::move(e));
}

Result<std::vector<OrderRow>> query_orders(sqlite3* c, int64_t limit, bool only_pending) {
  auto st = Stmt::cached(c, only_pending ? kOrdersPending : kOrdersAll);
  if (!st) return std::unexpected(st.error());
  st->bind(1, limit);
  return collect(*st, order_from_row);
}

Result<std::vector<Goods>> search_goods(sqlite3* c, std::string_view kw, int64_t limit) {
  auto st = Stmt::cached(c, kSearchGoods);
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw)).bind(2, kw).bind(3, limit);
  return collect(*st, goods_from_row);
}

Result<std::optional<Member>> find_member(sqlite3* c, std::string_view kw) {
  auto st = Stmt::cached(c, kFindMember);
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw));
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<Member>{};
  auto m = member_from_row(*st);
  if (!m) return std::unexpected(m.error());
  return std::optional<Member>{std::move(*m)};
}

Result<std::vector<Goods>> list_stock(sqlite3* c, std::string_view kw, bool low_only) {
  auto st = Stmt::cached(c, low_only ? kStockLow : kStockAll);
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw));
  return collect(*st, goods_from_row);
}

Result<std::vector<Member>> list_members(sqlite3* c, std::string_view kw) {
  auto st = Stmt::cached(c, kListMembers);
  if (!st) return std::unexpected(st.error());
  st->bind(1, pattern(kw));
  return collect(*st, member_from_row);
}
