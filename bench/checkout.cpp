// One sale of three lines paid by member balance: the full command from JSON text to reply text,
// beside the same SQL statements prepared once, each sale in one transaction.
#include <filesystem>

#include "bench_ratio.h"
#include "db/db.h"
#include "main/dispatch.h"
#include "store_fixture.h"

namespace {

// Each run starts on a fresh file of the one folder the process removes at its end.
Conn fixture(int64_t stored_orders, const char* tag) {
  // Removes the database and its -wal and -shm files left by an earlier call with the same tag.
  // The error_code overload keeps a missing file from throwing.
  std::string path = bench_temp_db(tag);
  std::error_code ec;
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path + end, ec);
  Conn c = std::move(*open_db(path));
  // Stock of 1e9 and a balance of 1e15 keep the many sales of one run from running out. The
  // device_no row is read by the checkout for its order number.
  must(exec_sql(c.get(),
                "INSERT INTO goods(id,name,price,stock) VALUES('g1','a',10,1e9),('g2','b',5.5,1e9),"
                "('g3','c',2,1e9);INSERT INTO members(id,name,balance) VALUES('m1','x',1e15);"
                "INSERT INTO kv VALUES('device_no','ZQV-000001')"));
  // The stored orders go in under one transaction, so 100,000 inserts commit once.
  must(exec_sql(c.get(), "BEGIN"));
  auto st = Stmt::prepare(c.get(),
                          "INSERT INTO local_orders(client_no,items_json,pay_method,created_at) "
                          "VALUES(?1,'[]','cash','2024-05-01 10:00:00')");
  // stored_orders is the benchmark argument, 0 or 100000. It sets how full local_orders is when
  // MAX(id) is read and new orders are inserted.
  for (int64_t i = 0; i < stored_orders; ++i) {
    st->reset();
    (void)st->bind(1, "old-" + std::to_string(i)).run();
  }
  must(exec_sql(c.get(), "COMMIT"));
  return c;
}

// The sale totals 2×10 + 1×5.5 + 3×2 = 31.5. The baseline hard-codes this figure as the total,
// payable, paid amount and balance delta.
const char* kSale =
    R"({"req":{"items":[{"id":"g1","name":"猫砂","price":10,"qty":2},{"id":"g2","name":"狗粮","price":5.5,"qty":1,"unit":"袋"},{"id":"g3","name":"罐头","price":2,"qty":3}],"pay_method":"balance","member_id":"m1","member_name":"x"}})";

void layers(benchmark::State& state) {
  Db db;
  db.conn = fixture(state.range(0), "layers");
  App app(db);
  std::string reply;
  for (auto _ : state) {
    invoke_command(app, "checkout", kSale, [&](CmdResult r) { reply = r ? *r : r.error(); });
    benchmark::DoNotOptimize(reply);
  }
  // Only the last iteration's reply is checked. A successful checkout reply starts with {"id", and
  // anything else is reported as the error text.
  if (reply.rfind("{\"id\"", 0) != 0) state.SkipWithError(reply.c_str());
}

void baseline(benchmark::State& state) {
  Conn c = fixture(state.range(0), "baseline");
  sqlite3* db = c.get();
  auto dev = *Stmt::prepare(db, "SELECT v FROM kv WHERE k=?1");
  // The next order id is MAX(id)+1. With 100000 stored orders and none sold yet, the first sale
  // gets 100001, which goes into the order number.
  auto next = *Stmt::prepare(db, "SELECT COALESCE(MAX(id),0)+1 FROM local_orders");
  auto begin = *Stmt::prepare(db, "BEGIN DEFERRED");
  auto bal = *Stmt::prepare(db, "SELECT balance FROM members WHERE id=?1");
  auto upd = *Stmt::prepare(db, "UPDATE members SET balance=?1 WHERE id=?2");
  auto log =
      *Stmt::prepare(db,
                     "INSERT INTO balance_logs(member_id,delta,before_bal,after_bal,order_no,"
                     "created_at) VALUES(?1,?2,?3,?4,?5,?6)");
  auto stock = *Stmt::prepare(db, "UPDATE goods SET stock = stock - ?1 WHERE id = ?2");
  auto ins = *Stmt::prepare(
      db,
      "INSERT INTO local_orders(client_no,store_id,items_json,item_count,total,discount,payable,"
      "paid,pay_method,member_id,member_name,balance_after,operator,device_no,remark,created_at,"
      "synced) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,0)");
  auto commit = *Stmt::prepare(db, "COMMIT");
  const char* items =
      R"([{"id":"g1","name":"猫砂","price":10.0,"qty":2.0,"unit":null},{"id":"g2","name":"狗粮","price":5.5,"qty":1.0,"unit":"袋"},{"id":"g3","name":"罐头","price":2.0,"qty":3.0,"unit":null}])";
  const char* ids[] = {"g1", "g2", "g3"};
  const double qty[] = {2, 1, 3};
  // Failures accumulate through &= instead of stopping the loop. value_or(false) counts a step
  // error or a missing row as a failure, and any failure in any iteration fails the benchmark once
  // it ends.
  bool ok = true;
  for (auto _ : state) {
    dev.reset();
    ok &= dev.bind(1, "device_no").step().value_or(false);
    next.reset();
    ok &= next.step().value_or(false);
    std::string no = "ZQV-000001-" + std::to_string(next.col_i64(0)) + "-20240501";
    // Finished reads end their read transactions, as in the command.
    dev.reset();
    next.reset();
    begin.reset();
    ok &= begin.run().has_value();
    bal.reset();
    ok &= bal.bind(1, "m1").step().value_or(false);
    // The balance read here feeds the update to b - 31.5 and the log's before and after values.
    // These are all read and written inside the transaction begun above.
    double b = bal.col_f64(0);
    bal.reset();
    upd.reset();
    ok &= upd.bind(1, b - 31.5).bind(2, "m1").run().has_value();
    log.reset();
    log.bind(1, "m1").bind(2, -31.5).bind(3, b).bind(4, b - 31.5).bind(5, no);
    ok &= log.bind(6, "2024-05-01 12:00:00").run().has_value();
    // Each goods row loses its line's quantity, 2, 1 and 3 for g1, g2 and g3.
    for (int i = 0; i < 3; ++i) {
      stock.reset();
      ok &= stock.bind(1, qty[i]).bind(2, ids[i]).run().has_value();
    }
    ins.reset();
    // Parameter 4 is the line count of 3, and 5 to 8 are total 31.5, discount 0, payable and paid.
    // Parameter 12 is the balance after the sale, and remark (15) is bound null.
    ins.bind(1, no).bind(2, int64_t{0}).bind(3, items).bind(4, int64_t{3}).bind(5, 31.5);
    ins.bind(6, 0.0).bind(7, 31.5).bind(8, 31.5).bind(9, "balance").bind(10, "m1").bind(11, "x");
    ins.bind(12, b - 31.5).bind(13, "收银员").bind(14, "ZQV-000001").bind_null(15);
    ok &= ins.bind(16, "2024-05-01 12:00:00").run().has_value();
    commit.reset();
    ok &= commit.run().has_value();
  }
  if (!ok) state.SkipWithError("a baseline statement failed");
}

}  // namespace

// The "/layers" and "/baseline" names let RatioReporter pair, for example, checkout/layers/100000
// with checkout/baseline/100000.
BENCHMARK(layers)
    ->Name("checkout/layers")
    ->Arg(0)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(baseline)
    ->Name("checkout/baseline")
    ->Arg(0)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return run_with_ratios(argc, argv);
}
