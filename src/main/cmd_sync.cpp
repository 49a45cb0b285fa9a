// sync_goods, sync_members, purge_demo_goods, mark_synced, mark_sync_time, set_store, sync_state.
#include "db/download.h"
#include "json/json_write.h"
#include "main/commands.h"
#include "main/record_json.h"

namespace {

// Replies with a bare JSON integer, e.g. 3 for three items.
std::string reply_count(int64_t n) {
  std::string out;
  write_i64(out, n);
  return out;
}

// The whole list is read before the lock is taken: a bad element writes nothing.
template <class T, class Read>
[[nodiscard]] CmdResult sync_list(App& app, const Args& a, Read read,
                                  Status (*upsert)(sqlite3*, std::span<const T>)) {
  auto list = a.record<std::vector<T>>("list", read);
  if (!list) return std::unexpected(list.error());
  // upsert receives the whole vector as a span in one locked call, and its failure is passed
  // through unchanged.
  auto r = with_db(app.db, [&](sqlite3* c) { return upsert(c, *list); });
  if (!r) return std::unexpected(r.error());
  // The reported count is the number of list elements read, not a figure from upsert, which
  // returns only success or an error.
  return reply_count(static_cast<int64_t>(list->size()));
}

}  // namespace

// Goods and members take the same path and differ only in the reader and the upsert function
// passed in.
CmdResult cmd_sync_goods(App& app, const Args& a) {
  return sync_list<Goods>(app, a, read_goods_list, upsert_goods);
}

CmdResult cmd_sync_members(App& app, const Args& a) {
  return sync_list<Member>(app, a, read_member_list, upsert_members);
}

CmdResult cmd_purge_demo_goods(App& app, const Args&) {
  // The count here is whatever purge_demo_goods returns, unlike sync_list, which counts its own
  // input.
  auto n = with_db(app.db, [&](sqlite3* c) { return purge_demo_goods(c); });
  if (!n) return std::unexpected(n.error());
  return reply_count(*n);
}

CmdResult cmd_mark_synced(App& app, const Args& a) {
  auto client_no = a.str("clientNo");
  if (!client_no) return std::unexpected(client_no.error());
  auto ok = a.boolean("ok");
  if (!ok) return std::unexpected(ok.error());
  // err is optional: an absent key reads as no value, but a present key of the wrong type is an
  // error.
  auto err = a.opt_str("err");
  if (!err) return std::unexpected(err.error());
  auto r =
      with_db(app.db, [&](sqlite3* c) { return mark_synced(c, *client_no, *ok, *err, app.clock); });
  if (!r) return std::unexpected(r.error());
  return reply_null();
}

CmdResult cmd_mark_sync_time(App& app, const Args& a) {
  auto what = a.str("what");
  if (!what) return std::unexpected(what.error());
  // what is passed through without checking here; mark_sync_time alone decides which values it
  // accepts.
  auto r = with_db(app.db, [&](sqlite3* c) { return mark_sync_time(c, *what, app.clock); });
  if (!r) return std::unexpected(r.error());
  return reply_null();
}

CmdResult cmd_set_store(App& app, const Args& a) {
  auto name = a.str("name");
  if (!name) return std::unexpected(name.error());
  auto r = with_db(app.db, [&](sqlite3* c) { return set_store(c, *name); });
  if (!r) return std::unexpected(r.error());
  return reply_null();
}

CmdResult cmd_sync_state(App& app, const Args&) {
  auto lk = lock_db(app.db);
  if (!lk) return std::unexpected(lk.error());
  // sync_state returns a plain SyncState with no error path, so only taking the lock can fail in
  // this command.
  SyncState s = sync_state(lk->conn());
  lk->unlock();
  std::string out;
  write_sync_state(out, s);
  return out;
}
