// Today's figures: sales and takings of the local day, orders waiting for upload, active goods
// and members. The caller holds Db's lock.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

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

// Fails only when the order figures cannot be read; a failing goods or member count reads 0.
[[nodiscard]] Result<DayStat> compute_day_stat(sqlite3* c, const Clock& clock);

// The day after a "%Y-%m-%d" text, in the same form.
std::string next_day_text(std::string_view day);

void write_day_stat(std::string& out, const DayStat& s);
