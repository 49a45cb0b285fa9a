// day_stat over 1,000,000 stored orders (1,000 a day over 1,000 days): the command beside the
// same four statements prepared once, and the day found by its created_at range (the index)
// beside date(created_at)=day (a scan of every order).
#include <cstdlib>
#include <ctime>

#include "bench_ratio.h"
#include "db/day_stat.h"
#include "main/dispatch.h"
#include "store_fixture.h"

namespace {

// 1000 days of 1000 orders each give the 1,000,000 stored rows.
constexpr int kDays = 1000;
constexpr int kPerDay = 1000;
constexpr int64_t kFirstDay = 1672531200;  // 2023-01-01 00:00:00 UTC
// This is day 500 at noon, inside the filled range, so its date holds exactly kPerDay orders. The
// order_count and wrong-day checks rely on this.
constexpr int64_t kToday = kFirstDay + 500 * 86400 + 12 * 3600;

// Built once and kept between runs; a half-built file never takes the final name.
std::string orders_db() {
  namespace fs = std::filesystem;
  fs::path path = fs::temp_directory_path() / "tillvane-bench-orders-1m-v1.db";
  // A file with this name is reused as it stands, without checking its contents.
  if (fs::exists(path)) return path.string();
  std::string part = path.string() + ".part";
  fs::remove(part);
  {
    // The connection is closed at the end of this block, before the finished .part file is
    // renamed.
    Conn c = bench_db(part, [](sqlite3* c) {
      fill_goods(c, 1000);
      fill_members(c, 1000);
      auto st = Stmt::prepare(c,
                              "INSERT INTO local_orders(client_no,items_json,item_count,total,"
                              "payable,paid,pay_method,device_no,created_at,synced) VALUES(?1,"
                              "'[]',1,?2,?2,?2,'cash','ZQV-000001',?3,?4)");
      for (int d = 0; d < kDays; ++d)
        for (int k = 0; k < kPerDay; ++k) {
          // Orders are spread evenly over each day with integer arithmetic: k = 1 is 86 s after
          // midnight, and k = 999 is 999 × 86400 / 1000 = 86313 s, still inside the day.
          int64_t t = kFirstDay + int64_t{d} * 86400 + int64_t{k} * 86400 / kPerDay;
          st->reset();
          // d * kPerDay + k makes every client_no distinct.
          st->bind(1, "ZQV-000001-" + std::to_string(d * kPerDay + k) + "-x");
          // paid cycles through 1 to 100 with k.
          st->bind(2, 1.0 + k % 100).bind(3, local_time_text(t, "%Y-%m-%d %H:%M:%S"));
          (void)st->bind(4, int64_t{d < kDays - 2 ? 1 : 0}).run();
        }
    });
  }
  fs::rename(part, path);
  return path.string();
}

// Never destroyed: its connection's cached statements must not outlive the statement cache.
Db& shared_db() {
  static Db& db = *new Db;
  // The static initializer opens the file once, on the first call from any benchmark.
  static bool built = [] {
    db.conn = std::move(*open_db(orders_db()));
    return true;
  }();
  (void)built;
  return db;
}

void layers(benchmark::State& state) {
  App app(shared_db());
  // The clock is pinned to kToday × 1000, so day_stat looks at the same day on every iteration.
  app.clock = fixed_clock(kToday * 1000);
  std::string reply;
  for (auto _ : state) {
    invoke_command(app, "day_stat", "{}",
                   [&](CmdResult r) { reply = r ? *r : "err " + r.error(); });
    benchmark::DoNotOptimize(reply);
  }
  // The trailing comma keeps a count such as 10001 from matching "1000".
  if (reply.find("\"order_count\":1000,") == std::string::npos) state.SkipWithError(reply.c_str());
}

// The four figures with the day's orders selected by `where`.
void bare(benchmark::State& state, const char* where) {
  sqlite3* c = shared_db().conn.get();
  std::string day = local_time_text(kToday, "%Y-%m-%d");
  // The day is the half-open text range [day, next). It matches created_at only because both are
  // written in the same %Y-%m-%d form.
  std::string next = next_day_text(day);
  auto orders = *Stmt::prepare(
      c, std::string("SELECT COUNT(*), COALESCE(SUM(paid),0) FROM local_orders WHERE ") + where);
  auto pending = *Stmt::prepare(c, "SELECT COUNT(*) FROM local_orders WHERE synced=0");
  auto goods = *Stmt::prepare(c, "SELECT COUNT(*) FROM goods WHERE status=1");
  auto members = *Stmt::prepare(c, "SELECT COUNT(*) FROM members");
  int64_t count = 0;
  for (auto _ : state) {
    orders.reset();
    orders.bind(1, day).bind(2, next);
    (void)orders.step();
    count = orders.col_i64(0);
    benchmark::DoNotOptimize(orders.col_f64(1));
    for (Stmt* s : {&pending, &goods, &members}) {
      s->reset();
      (void)s->step();
      benchmark::DoNotOptimize(s->col_i64(0));
    }
  }
  if (count != kPerDay) state.SkipWithError("wrong day count");
}

void baseline(benchmark::State& state) {
  bare(state, "created_at >= ?1 AND created_at < ?2");
}
void date_fn(benchmark::State& state) {
  // "?2 IS NOT NULL" keeps the second parameter in use so both variants bind alike. Here it is
  // true because next is bound as text.
  bare(state, "date(created_at)=?1 AND ?2 IS NOT NULL");
}

}  // namespace

BENCHMARK(layers)->Name("day_stat/layers")->Unit(benchmark::kMicrosecond);
BENCHMARK(baseline)->Name("day_stat/baseline")->Unit(benchmark::kMicrosecond);
// This name has no "/layers" partner, so print_ratios skips it and main prints its ratio to the
// range query.
BENCHMARK(date_fn)->Name("day_stat_date_fn/baseline")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // A fixed UTC zone makes local_time_text give the same day text when the file is built, when the
  // command runs and when bare() binds.
  setenv("TZ", "UTC", 1);
  tzset();
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  rep.print_ratios();
  auto range = rep.times.find("day_stat/baseline");
  auto scan = rep.times.find("day_stat_date_fn/baseline");
  // The first value of each pair is CPU time, so this is the CPU-time ratio of the date() scan to
  // the range lookup.
  if (range != rep.times.end() && scan != rep.times.end() && range->second.first > 0)
    std::printf("ratio day predicate date() / range        cpu %.1f (date() %.1f, range %.1f)\n",
                scan->second.first / range->second.first, scan->second.first, range->second.first);
  benchmark::Shutdown();
  return 0;
}
