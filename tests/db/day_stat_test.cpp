/*
 * Checks that the day statistics count each order on the local calendar day of its created_at
 * text, and that the indexed day range used by compute_day_stat picks the same rows as SQLite's
 * date(). The fixture records sales through the checkout command at a fixed clock. It then reads
 * the figures three ways: through the day_stat command, through compute_day_stat directly, or
 * through a plain date() query. The two direct forms are formatted alike so they compare as
 * strings. next_day_text, the day after a date text, is checked across month, leap-year and year
 * ends.
 */
#include <gtest/gtest.h>

#include "db/day_stat.h"
#include "support/test_support.h"

namespace {

// Twelve hours after kNoonMay1, so the first instant of the next local day; one second earlier is
// the last second of May 1.
constexpr int64_t kMidnightMay2 = kNoonMay1 + 12 * 3600 * 1000;  // 2024-05-02 00:00:00 local

struct DayStats : DbFixture {
  // A cash sale of one line at the given clock; returns its client_no.
  void sale_at(int64_t ms, double price, double paid = 0) {
    // Each sale takes its created_at from this clock, so the order lands on the day under test.
    app.clock = fixed_clock(ms);
    std::string req = R"({"req":{"items":[{"id":"x","name":"X","price":)" + std::to_string(price) +
                      R"(,"qty":1}],"pay_method":"cash","paid":)" + std::to_string(paid) + "}}";
    ASSERT_TRUE(call("checkout", req).starts_with("ok ")) << req;
  }
  // The day's figures as the plain date() predicate gives them.
  std::string by_date_fn(const std::string& day) {
    // The reference query: date() yields NULL for a text it cannot read as a time, so such a row
    // matches no day.
    auto st = Stmt::prepare(db.conn.get(),
                            "SELECT COUNT(*), COALESCE(SUM(paid),0) FROM local_orders "
                            "WHERE date(created_at)=?1");
    st->bind(1, day);
    EXPECT_TRUE(st->step().value_or(false));
    // Same "count total" shape as by_range, e.g. "4 36.000000", so the two compare with EXPECT_EQ.
    return std::to_string(st->col_i64(0)) + " " + std::to_string(st->col_f64(1));
  }
  std::string by_range(int64_t ms) {
    auto s = compute_day_stat(db.conn.get(), fixed_clock(ms));
    EXPECT_TRUE(s.has_value());
    return std::to_string(s->order_count) + " " + std::to_string(s->total);
  }
};

TEST_F(DayStats, EmptyDatabase) {
  EXPECT_EQ(
      call("day_stat", "{}"),
      R"(ok {"order_count":0,"total":0.0,"pending_sync":0,"goods_count":0,"member_count":0})");
}

TEST_F(DayStats, OrdersCountOnTheirLocalDayAroundMidnight) {
  sale_at(kNoonMay1 - 12 * 3600 * 1000 - 1000, 1);  // 2024-04-30 23:59:59
  sale_at(kNoonMay1 - 12 * 3600 * 1000, 2);         // 2024-05-01 00:00:00
  sale_at(kNoonMay1, 25.5, 100);                    // paid 100 for 25.5
  sale_at(kMidnightMay2 - 1000, 4);                 // 2024-05-01 23:59:59
  sale_at(kMidnightMay2, 8);                        // 2024-05-02 00:00:00
  sale_at(kMidnightMay2 + 60000, 16);               // 2024-05-02 00:01:00
  exec("UPDATE local_orders SET synced=1 WHERE id=1");
  exec("UPDATE local_orders SET sync_error='timeout' WHERE id=2");  // failed still waits
  exec("INSERT INTO goods(id,name,status) VALUES('a','A',1),('b','B',0),('c','C',1)");
  exec("INSERT INTO members(id) VALUES('m1')");

  // At noon on May 1, three sales count and their total is 2 + 100 + 4 = 106. The total sums what
  // was paid, so the 25.5 sale adds 100, and a cash sale sent with paid 0 counts at its price.
  // pending_sync is 5 of 6 because only order 1 is synced and a sync_error does not end the wait.
  // goods_count takes only the status 1 goods a and c.
  app.clock = fixed_clock(kNoonMay1);
  EXPECT_EQ(
      call("day_stat", "{}"),
      R"(ok {"order_count":3,"total":106.0,"pending_sync":5,"goods_count":2,"member_count":1})");
  app.clock = fixed_clock(kMidnightMay2 - 1000);
  EXPECT_TRUE(call("day_stat", "{}").starts_with(R"(ok {"order_count":3,"total":106.0,)"));
  app.clock = fixed_clock(kMidnightMay2);
  // At midnight the day turns: only the 8 and 16 sales remain, 24 in all.
  EXPECT_TRUE(call("day_stat", "{}").starts_with(R"(ok {"order_count":2,"total":24.0,)"));
}

// The indexed day range must give what date(created_at)=day gives, for the record times the
// system writes and for texts that are no time of the day.
TEST_F(DayStats, DayRangeAgreesWithTheDateFunction) {
  // Sales on both sides of each midnight, 3 each, before the hand-written rows below.
  for (int64_t ms : {kNoonMay1 - 12 * 3600 * 1000 - 1000, kNoonMay1 - 12 * 3600 * 1000,
                     kMidnightMay2 - 1000, kMidnightMay2, kMidnightMay2 + 1})
    sale_at(ms, 3);
  // Of these rows, only o1 and o2 have a date() of 2024-05-01. The 25:00 hour, trailing text,
  // extra or missing digits and the empty text all give NULL. Several of them still sort between
  // 2024-05-01 and 2024-05-02 as text, so a bare text range would take them in.
  exec(R"(INSERT INTO local_orders(client_no,items_json,pay_method,created_at,paid) VALUES
          ('o1','[]','cash','2024-05-01',10), ('o2','[]','cash','2024-05-01T08:00:00',20),
          ('o3','[]','cash','2024-05-01 25:00:00',40), ('o4','[]','cash','2024-05-01x',80),
          ('o5','[]','cash','2024-05-011',160), ('o6','[]','cash','2024-05-0',320),
          ('o7','[]','cash','',640))");
  for (int64_t day : {kNoonMay1 - 24 * 3600 * 1000, kNoonMay1, kMidnightMay2})
    EXPECT_EQ(by_range(day), by_date_fn(day_str(fixed_clock(day))));
  // May 1 holds the two 3 sales at 00:00:00 and 23:59:59 plus o1 and o2 (10 and 20), which makes 4
  // orders and 36.
  EXPECT_EQ(by_range(kNoonMay1), "4 36.000000");
}

TEST(DayText, NextDay) {
  struct Case {
    const char* day;
    const char* next;
  } cases[] = {{"2024-05-01", "2024-05-02"},
               {"2024-02-28", "2024-02-29"},
               {"2023-02-28", "2023-03-01"},
               {"2024-12-31", "2025-01-01"}};
  // Covers a plain day, Feb 28 in a leap year and in a common year, and the last day of a year.
  for (const Case& c : cases) EXPECT_EQ(next_day_text(c.day), c.next);
}

}  // namespace
