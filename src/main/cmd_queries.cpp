// list_orders, search_goods, find_member, list_stock, list_members, day_stat: read under the lock,
// write the reply after it is released.
#include "db/day_stat.h"
#include "db/queries.h"
#include "json/json_write.h"
#include "main/commands.h"

namespace {

std::string reply_orders(const std::vector<OrderRow>& list) {
  std::string out;
  out.reserve(128 + list.size() * 384);
  ArrWriter a(out);
  for (const OrderRow& o : list) write_order_row(a.item(), o);
  a.close();
  return out;
}

std::string reply_members(const std::vector<Member>& list) {
  std::string out;
  out.reserve(128 + list.size() * 192);
  ArrWriter a(out);
  for (const Member& m : list) write_member(a.item(), m);
  a.close();
  return out;
}

}  // namespace

CmdResult cmd_list_orders(App& app, const Args& a) {
  auto limit = a.i64("limit");
  if (!limit) return std::unexpected(limit.error());
  auto only_pending = a.boolean("onlyPending");
  if (!only_pending) return std::unexpected(only_pending.error());
  auto rows = with_db(app.db, [&](sqlite3* c) { return query_orders(c, *limit, *only_pending); });
  if (!rows) return std::unexpected(rows.error());
  return reply_orders(*rows);
}

CmdResult cmd_search_goods(App& app, const Args& a) {
  auto kw = a.str("kw");
  if (!kw) return std::unexpected(kw.error());
  auto limit = a.i64("limit");
  if (!limit) return std::unexpected(limit.error());
  auto rows = with_db(app.db, [&](sqlite3* c) { return search_goods(c, *kw, *limit); });
  if (!rows) return std::unexpected(rows.error());
  return reply_goods_list(*rows);
}

CmdResult cmd_find_member(App& app, const Args& a) {
  auto kw = a.str("kw");
  if (!kw) return std::unexpected(kw.error());
  auto m = with_db(app.db, [&](sqlite3* c) { return find_member(c, *kw); });
  if (!m) return std::unexpected(m.error());
  std::string out;
  if (*m)
    write_member(out, **m);
  else
    write_null(out);
  return out;
}

CmdResult cmd_list_stock(App& app, const Args& a) {
  auto kw = a.str("kw");
  if (!kw) return std::unexpected(kw.error());
  auto low_only = a.boolean("lowOnly");
  if (!low_only) return std::unexpected(low_only.error());
  auto rows = with_db(app.db, [&](sqlite3* c) { return list_stock(c, *kw, *low_only); });
  if (!rows) return std::unexpected(rows.error());
  return reply_goods_list(*rows);
}

CmdResult cmd_list_members(App& app, const Args& a) {
  auto kw = a.str("kw");
  if (!kw) return std::unexpected(kw.error());
  auto rows = with_db(app.db, [&](sqlite3* c) { return list_members(c, *kw); });
  if (!rows) return std::unexpected(rows.error());
  return reply_members(*rows);
}

CmdResult cmd_day_stat(App& app, const Args&) {
  auto s = with_db(app.db, [&](sqlite3* c) { return compute_day_stat(c, app.clock); });
  if (!s) return std::unexpected(s.error());
  std::string out;
  write_day_stat(out, *s);
  return out;
}
