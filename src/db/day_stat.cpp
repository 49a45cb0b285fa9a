#include "db/day_stat.h"

#include <chrono>
#include <cstdio>

#include "db/queries.h"

namespace {

// Record times start with the day text, so the day's orders are one range of the created_at
// index; date() keeps out any text in that range that is not a time of the day.
const char* kDayOrders =
    "SELECT COUNT(*), COALESCE(SUM(paid),0) FROM local_orders\n"
    "       WHERE created_at >= ?1 AND created_at < ?2 AND date(created_at)=?1";

}  // namespace

std::string next_day_text(std::string_view day) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(std::string(day).c_str(), "%d-%u-%u", &y, &m, &d) != 3) return std::string(day);
  using namespace std::chrono;
  year_month_day next{sys_days{year{y} / month{m} / d} + days{1}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(next.year()),
                static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
  return buf;
}

Result<DayStat> compute_day_stat(sqlite3* c, const Clock& clock) {
  DayStat s;
  std::string today = day_str(clock);
  {
    auto st = Stmt::cached(c, kDayOrders);
    if (!st) return std::unexpected(st.error());
    st->bind(1, today).bind(2, next_day_text(today));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      s.order_count = st->col_i64(0);
      s.total = st->col_f64(1);
    }
  }
  auto pending = query_count(c, "SELECT COUNT(*) FROM local_orders WHERE synced=0");
  if (!pending) return std::unexpected(pending.error());
  s.pending_sync = *pending;
  s.goods_count = query_count(c, "SELECT COUNT(*) FROM goods WHERE status=1").value_or(0);
  s.member_count = query_count(c, "SELECT COUNT(*) FROM members").value_or(0);
  return s;
}
