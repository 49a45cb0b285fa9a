// Today's figures: sales and takings of the local day, orders waiting for upload, active goods
// and members. The caller holds Db's lock.
#pragma once
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/clock.h"
#include "db/sqlite.h"
#include "json/result.h"

struct DayStat {
  int64_t order_count = 0;
  double total = 0;  // sum of paid
  int64_t pending_sync = 0;
  int64_t goods_count = 0;
  int64_t member_count = 0;
};

// The fields in wire order, as f(name, member, required).
template <class S, class F>
requires std::same_as<std::remove_const_t<S>, DayStat>
void for_each_field(S& s, F&& f) {
  f("order_count", s.order_count, false);
  f("total", s.total, false);
  f("pending_sync", s.pending_sync, false);
  f("goods_count", s.goods_count, false);
  f("member_count", s.member_count, false);
}

// Fails only when the order figures cannot be read; a failing goods or member count reads 0.
[[nodiscard]] Result<DayStat> compute_day_stat(sqlite3* c, const Clock& clock);

// The day after a "%Y-%m-%d" text, in the same form.
std::string next_day_text(std::string_view day);
