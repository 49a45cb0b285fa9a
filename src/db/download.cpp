/*
 * Writes goods and member lists downloaded from the cloud into the local store as insert-or-update
 * statements keyed by id, and deletes the demonstration goods. Each public upsert gives upsert_all
 * its SQL text and a binder. upsert_all opens a transaction and takes the cached statement. For
 * each element it resets, binds and runs that statement, then commits. The SQL pointers point at
 * string literals, whose fixed addresses serve as statement-cache keys.
 */
#include "db/download.h"

namespace {

const char* kUpsertGoods =
    "INSERT INTO goods(id,name,barcode,price,member_price,cost,stock,unit,category,spec,image,"
    "status,updated_at)\n"
    "             VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)\n"
    "             ON CONFLICT(id) DO UPDATE SET\n"
    "               name=excluded.name, barcode=excluded.barcode, price=excluded.price,\n"
    "               member_price=excluded.member_price, cost=excluded.cost, stock=excluded.stock,\n"
    "               unit=excluded.unit, category=excluded.category, spec=excluded.spec,\n"
    "               image=excluded.image, status=excluded.status, updated_at=excluded.updated_at";

// Only balance is guarded by the timestamp: name, phone, points, level, pets and updated_at itself
// always take the incoming values.
const char* kUpsertMember =
    "INSERT INTO members(id,name,phone,balance,points,level,pets,updated_at)\n"
    "             VALUES(?1,?2,?3,?4,?5,?6,?7,?8)\n"
    "             ON CONFLICT(id) DO UPDATE SET\n"
    "               name=excluded.name, phone=excluded.phone,\n"
    "               balance=CASE WHEN excluded.updated_at >= members.updated_at THEN "
    "excluded.balance ELSE members.balance END,\n"
    "               points=excluded.points, level=excluded.level, pets=excluded.pets,\n"
    "               updated_at=excluded.updated_at";

void bind_goods(Stmt& st, const Goods& g) {
  // Parameter numbers follow the ?N order of kUpsertGoods' VALUES list; a bind failure is held by
  // Stmt and comes back from run().
  st.bind(1, g.id).bind(2, g.name).bind(3, g.barcode).bind(4, g.price).bind(5, g.member_price);
  st.bind(6, g.cost).bind(7, g.stock).bind(8, g.unit ? std::string_view(*g.unit) : "件");
  st.bind(9, g.category).bind(10, g.spec).bind(11, g.image).bind(12, g.status);
  st.bind(13, g.updated_at);
}

void bind_member(Stmt& st, const Member& m) {
  st.bind(1, m.id).bind(2, m.name).bind(3, m.phone).bind(4, m.balance).bind(5, m.points);
  st.bind(6, m.level).bind(7, m.pets).bind(8, m.updated_at);
}

// One statement prepared once, run per element inside one transaction; the first failure rolls
// the whole list back.
template <class T>
[[nodiscard]] Status upsert_all(sqlite3* c, const char* sql, std::span<const T> list,
                                void (*bind)(Stmt&, const T&)) {
  // Every early return below destroys tx, which rolls back, so no element of the list stays
  // written.
  auto tx = Tx::begin(c);
  if (!tx) return std::unexpected(tx.error());
  {
    // Scoped so the statement is reset and handed back to the cache before COMMIT runs.
    auto st = Stmt::cached(c, sql);
    if (!st) return std::unexpected(st.error());
    for (const T& e : list) {
      // A statement that has run to its end must be reset before it can run again with the next
      // element's values.
      st->reset();
      bind(*st, e);
      if (auto r = st->run(); !r) return r;
    }
  }
  // An empty list still begins and commits a transaction, writing nothing.
  return tx->commit();
}

}  // namespace

Status upsert_goods(sqlite3* c, std::span<const Goods> list) {
  return upsert_all(c, kUpsertGoods, list, bind_goods);
}

Status upsert_members(sqlite3* c, std::span<const Member> list) {
  return upsert_all(c, kUpsertMember, list, bind_member);
}

Result<int64_t> purge_demo_goods(sqlite3* c) {
  auto st = Stmt::cached(c, "DELETE FROM goods WHERE is_demo=1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  // sqlite3_changes64 counts the rows removed by the DELETE just run on this connection, 0 when
  // there were no demo goods.
  return sqlite3_changes64(c);
}
