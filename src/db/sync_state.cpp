/*
 * Records each order's upload outcome, the download timestamps and the store name, and gathers
 * counts and stored keys into a SyncState. The pending and failed counts split unsynced orders by
 * whether sync_error is set, and mark_synced alone decides that. Success sets synced and clears
 * the error. Failure sets only the error.
 */
#include "db/sync_state.h"

#include "db/db.h"
#include "db/queries.h"

Status mark_synced(sqlite3* c, std::string_view client_no, bool ok,
                   const std::optional<std::string>& err, const Clock& clock) {
  if (ok) {
    auto st = Stmt::cached(
        c, "UPDATE local_orders SET synced=1, synced_at=?1, sync_error=NULL WHERE client_no=?2");
    if (!st) return std::unexpected(st.error());
    // synced_at is stamped with now_str of the given clock; client_no matches at most the rows
    // with that number.
    return st->bind(1, now_str(clock)).bind(2, client_no).run();
  }
  auto st = Stmt::cached(c, "UPDATE local_orders SET sync_error=?1 WHERE client_no=?2");
  if (!st) return std::unexpected(st.error());
  // For example, an upload that fails without a reason stores kUnknownUploadError with synced
  // still 0, so sync_state counts the order as failed, not pending.
  return st->bind(1, err ? std::string_view(*err) : kUnknownUploadError).bind(2, client_no).run();
}

Status mark_sync_time(sqlite3* c, std::string_view what, const Clock& clock) {
  return kv_set(c, what == "goods" ? "sync_goods_at" : "sync_members_at", sync_stamp_str(clock));
}

Status set_store(sqlite3* c, std::string_view name) {
  return kv_set(c, "store_name", name);
}

SyncState sync_state(sqlite3* c) {
  SyncState s;
  // value_or(0) drops a query error, so a failed count shows as 0.
  s.goods_count = query_count(c, "SELECT COUNT(*) FROM goods WHERE status=1").value_or(0);
  s.member_count = query_count(c, "SELECT COUNT(*) FROM members").value_or(0);
  s.demo_goods = query_count(c, "SELECT COUNT(*) FROM goods WHERE is_demo=1").value_or(0);
  s.pending =
      query_count(c, "SELECT COUNT(*) FROM local_orders WHERE synced=0 AND sync_error IS NULL")
          .value_or(0);
  s.failed =
      query_count(c, "SELECT COUNT(*) FROM local_orders WHERE synced=0 AND sync_error IS NOT NULL")
          .value_or(0);
  s.last_goods_at = kv_get(c, "sync_goods_at");
  s.last_members_at = kv_get(c, "sync_members_at");
  // The defaults apply only when the key is absent; nothing is written back.
  s.device_no = kv_get(c, "device_no").value_or("ZQV-000000");
  s.store_name = kv_get(c, "store_name").value_or("琉泽旗舰店");
  return s;
}
