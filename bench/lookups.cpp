// search_goods and list_stock over 100,000 goods, list_members over 50,000 members: the command
// from argument text to reply text, beside the same statement prepared once with its columns read.
#include "bench_ratio.h"
#include "main/dispatch.h"
#include "store_fixture.h"

namespace {

// Kept for the life of the process and never destroyed: its connection's cached statements
// must not outlive the statement cache at exit.
Db& shared_db() {
  static Db& db = *new Db;
  static bool built = [] {
    // Built on the first call: 100,000 goods and 50,000 members, shared by every query index.
    db.conn = bench_db(bench_temp_db("lookups"), [](sqlite3* c) {
      fill_goods(c, 100000);
      fill_members(c, 50000);
    });
    return true;
  }();
  (void)built;
  return db;
}

struct Query {
  const char* cmd;
  const char* args;
  const char* sql;
  const char* kw;
  int64_t limit;  // bound as ?3 when >= 0
};

const char* kGoodsSelect =
    "SELECT id,name,barcode,price,member_price,cost,stock,unit,category,spec,image,status,"
    "updated_at FROM goods WHERE status=1 AND ";

// The benchmark argument, 0 to 4 from DenseRange, indexes this table, and the same index picks
// bare_sql's case.
const Query kQueries[] = {
    {"search_goods", R"({"kw":"","limit":500})", nullptr, "", 500},
    {"search_goods", R"({"kw":"猫粮","limit":500})", nullptr, "猫粮", 500},
    {"list_stock", R"({"kw":"","lowOnly":false})", nullptr, "", -1},
    {"list_stock", R"({"kw":"","lowOnly":true})", nullptr, "", -1},
    {"list_members", R"({"kw":""})", nullptr, "", -1},
};

// Cases 0 and 1 put an exact name match first, then sort by name. Case 2 sorts by category, and
// case 3 keeps only stock of 5 or less. Every other index reads members.
std::string bare_sql(int q) {
  std::string g = kGoodsSelect;
  switch (q) {
    case 0:
    case 1:
      return g +
             "(name LIKE ?1 OR barcode LIKE ?1) ORDER BY CASE WHEN name=?2 THEN 0 ELSE 1 END, "
             "name LIMIT ?3";
    case 2:
      return g + "(name LIKE ?1 OR barcode LIKE ?1) ORDER BY category, name LIMIT 500";
    case 3:
      return g +
             "stock<=5 AND (name LIKE ?1 OR barcode LIKE ?1) ORDER BY stock ASC, name LIMIT 500";
    default:
      return "SELECT id,name,phone,balance,points,level,pets,updated_at FROM members WHERE name "
             "LIKE ?1 OR phone LIKE ?1 OR pets LIKE ?1 ORDER BY balance DESC, name LIMIT 500";
  }
}

void layers(benchmark::State& state) {
  const Query& q = kQueries[state.range(0)];
  App app(shared_db());
  std::string reply;
  for (auto _ : state) {
    invoke_command(app, q.cmd, q.args, [&](CmdResult r) { reply = r ? *r : "err " + r.error(); });
    benchmark::DoNotOptimize(reply);
  }
  // A successful reply starts as a non-empty JSON array. The error shown is cut to 200 characters.
  if (reply.rfind("[{", 0) != 0) state.SkipWithError(reply.substr(0, 200).c_str());
  state.SetLabel(std::string(q.cmd) + " " + q.args);
}

void baseline(benchmark::State& state) {
  int qi = static_cast<int>(state.range(0));
  const Query& q = kQueries[qi];
  sqlite3* c = shared_db().conn.get();
  auto st = *Stmt::prepare(c, bare_sql(qi));
  // An empty kw gives "%%", which matches any non-null name or barcode.
  std::string pat = std::string("%") + q.kw + "%";
  size_t rows = 0;
  for (auto _ : state) {
    st.reset();
    st.bind(1, pat);
    // Only the search_goods statements, indexes 0 and 1, have ?2 and ?3.
    if (qi <= 1) st.bind(2, q.kw).bind(3, q.limit);
    rows = 0;
    // value_or(false) stops on a step error just as at the last row.
    while (st.step().value_or(false)) {
      int n = sqlite3_column_count(st.raw());
      for (int i = 0; i < n; ++i) {
        // Each column is read by its type: text as text and everything else as a double, so every
        // value is fetched as a command reply would need.
        if (st.col_type(i) == SQLITE_TEXT)
          benchmark::DoNotOptimize(st.col_text(i));
        else
          benchmark::DoNotOptimize(st.col_f64(i));
      }
      ++rows;
    }
  }
  // rows holds the last iteration's count, so an empty result fails the benchmark.
  if (rows == 0) state.SkipWithError("no rows");
  state.SetLabel(std::string(q.cmd) + " " + q.args);
}

}  // namespace

// Both names take the same argument, so, for example, lookup/layers/3 pairs with lookup/baseline/3
// in the ratios.
BENCHMARK(layers)->Name("lookup/layers")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(baseline)->Name("lookup/baseline")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return run_with_ratios(argc, argv);
}
