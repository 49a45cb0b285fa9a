// The bookkeeping of the traffic with the cloud: each order's upload outcome, the download
// stamps, the store name, and the sync status the pages show. The caller holds Db's lock.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/clock.h"
#include "db/sqlite.h"
#include "json/result.h"

struct SyncState {
  int64_t goods_count = 0;  // active goods
  int64_t member_count = 0;
  int64_t demo_goods = 0;
  int64_t pending = 0;  // never reported
  int64_t failed = 0;   // reported with a reason, not uploaded
  std::optional<std::string> last_goods_at;
  std::optional<std::string> last_members_at;
  std::string device_no;
  std::string store_name;
};

// The fields in wire order, as f(name, member, required).
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, SyncState>
void for_each_field(S& s, F&& f) {
  f("goods_count", s.goods_count, false);
  f("member_count", s.member_count, false);
  f("demo_goods", s.demo_goods, false);
  f("pending", s.pending, false);
  f("failed", s.failed, false);
  f("last_goods_at", s.last_goods_at, false);
  f("last_members_at", s.last_members_at, false);
  f("device_no", s.device_no, false);
  f("store_name", s.store_name, false);
}

inline constexpr const char* kUnknownUploadError = "未知错误";

// ok: uploaded now (the reason is cleared). Otherwise records the reason (kUnknownUploadError
// when none) and leaves the upload flag as it was. An unknown order number changes nothing.
[[nodiscard]] Status mark_synced(sqlite3* c, std::string_view client_no, bool ok,
                                 const std::optional<std::string>& err, const Clock& clock);
// Stamps sync_goods_at for what == "goods" exactly, sync_members_at for anything else.
[[nodiscard]] Status mark_sync_time(sqlite3* c, std::string_view what, const Clock& clock);
[[nodiscard]] Status set_store(sqlite3* c, std::string_view name);
// Never fails: an unreadable count is 0, an unreadable key absent or its default. Does not make
// the device number.
SyncState sync_state(sqlite3* c);
