// list_orders, search_goods, find_member, list_stock, list_members, day_stat: read under the lock,
// write the reply after it is released.
#include "db/queries.h"
#include "main/commands.h"
#include "main/record_json.h"

// Both arguments are required and checked in order. The first one that is missing or of the wrong
// type is returned, and the database is never touched.
CmdResult cmd_list_orders(App& app, const Args& a) {
  auto limit = a.i64("limit");
  if (!limit) return std::unexpected(limit.error());
  auto only_pending = a.boolean("onlyPending");
  if (!only_pending) return std::unexpected(only_pending.error());
  auto rows = with_db(app.db, [&](sqlite3* c) { return query_orders(c, *limit, *only_pending); });
  if (!rows) return std::unexpected(rows.error());
  return reply_list(*rows, 384);
}

// search_goods and list_stock both reply through reply_goods_list, so the page gets the same goods
// shape from either command.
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
  // find_member yields a result holding an optional member. A lookup failure is returned as an
  // error, while no match replies with JSON null rather than failing.
  if (!m) return std::unexpected(m.error());
  if (!*m) return reply_null();
  std::string out;
  write_member(out, **m);
  return out;
}

// lowOnly is a required boolean, so omitting it is an error rather than a default of false.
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
  // kw is required even when empty text is meant; a missing key fails with the wrapped
  // missing-required-key error.
  auto kw = a.str("kw");
  if (!kw) return std::unexpected(kw.error());
  auto rows = with_db(app.db, [&](sqlite3* c) { return list_members(c, *kw); });
  if (!rows) return std::unexpected(rows.error());
  return reply_list(*rows, 192);
}

// Any arguments are ignored. The figures come from compute_day_stat, given the connection and
// app.clock.
CmdResult cmd_day_stat(App& app, const Args&) {
  auto s = with_db(app.db, [&](sqlite3* c) { return compute_day_stat(c, app.clock); });
  if (!s) return std::unexpected(s.error());
  std::string out;
  write_day_stat(out, *s);
  return out;
}
