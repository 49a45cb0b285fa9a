// A download of 20,000 goods: the list sent as one JSON argument text through the dispatcher
// (parse, read every element, upsert in one transaction), beside the same upserts of values
// already in memory, prepared once in one transaction. Before that, the peak resident memory of
// one such call at 20,000 and 100,000 goods, above the program that holds the argument text.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bench_ratio.h"
#include "db/download.h"
#include "main/dispatch.h"
#include "main/record_json.h"
#include "store_fixture.h"

namespace {

constexpr int kCount = 20000;

std::vector<Goods> goods_list(int count = kCount) {
  std::vector<Goods> out;
  for (int i = 0; i < count; ++i) {
    Goods g;
    g.id = "c" + std::to_string(i);
    g.name = "冻干鸡肉粒 " + std::to_string(i) + "g";
    g.barcode = "69" + std::to_string(20000000 + i);
    g.price = 39.9 + i % 10;
    g.member_price = 36.9 + i % 10;
    g.cost = 23.94;
    g.stock = i % 100;
    g.unit = "袋";
    g.category = "宠物食品";
    g.spec = "100g 原味";
    if (i % 3 == 0) g.image = "https://img.example/" + std::to_string(i) + ".png";
    g.updated_at = "2024-05-01 10:00:00";
    out.push_back(std::move(g));
  }
  return out;
}

std::string args_text(const std::vector<Goods>& list) {
  std::string out = "{\"list\":" + reply_goods_list(list) + "}";
  return out;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Runs one call in a child process, whose high-water mark starts at the idle program with the
// text in hand (clear_refs 5 resets it). Returns {text bytes, peak KiB above idle} or {} on
// failure.
std::pair<size_t, long> peak_of_call(int count) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Db db;
    db.conn = bench_db(bench_temp_db("sync-peak-" + std::to_string(count)), [](sqlite3*) {});
    App app(db);
    const std::string text = args_text(goods_list(count));
    malloc_trim(0);
    long idle = -1, peak = -1;
    if (std::ofstream("/proc/self/clear_refs") << "5") {
      idle = status_kib("VmRSS");
      std::string reply;
      invoke_command(app, "sync_goods", text, [&](CmdResult r) { reply = r ? *r : r.error(); });
      peak = status_kib("VmHWM");
      if (reply != std::to_string(count)) peak = -1;
    }
    std::pair<size_t, long> out{text.size(), idle < 0 || peak < 0 ? -1 : peak - idle};
    ssize_t n = write(fds[1], &out, sizeof out);
    _exit(n == sizeof out ? 0 : 1);
  }
  close(fds[1]);
  std::pair<size_t, long> out{};
  if (pid < 0 || read(fds[0], &out, sizeof out) != sizeof out) out = {};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

void print_peaks() {
  for (int count : {20000, 100000}) {
    auto [bytes, kib] = peak_of_call(count);
    if (kib < 0 || bytes == 0) {
      std::printf("sync_goods %d goods: peak not measured\n", count);
      continue;
    }
    double text_mib = bytes / 1048576.0, peak_mib = kib / 1024.0;
    std::printf(
        "sync_goods %d goods: peak %.1f MiB above idle for %.1f MiB of argument text: %.1f×\n",
        count, peak_mib, text_mib, peak_mib / text_mib);
  }
  std::fflush(stdout);
}

void layers(benchmark::State& state) {
  Db db;
  db.conn = bench_db(bench_temp_db("sync-layers"), [](sqlite3*) {});
  App app(db);
  const std::string text = args_text(goods_list());
  std::string reply;
  for (auto _ : state) {
    invoke_command(app, "sync_goods", text,
                   [&](CmdResult r) { reply = r ? *r : "err " + r.error(); });
    benchmark::DoNotOptimize(reply);
  }
  if (reply != std::to_string(kCount)) state.SkipWithError(reply.c_str());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void baseline(benchmark::State& state) {
  Conn c = bench_db(bench_temp_db("sync-baseline"), [](sqlite3*) {});
  const std::vector<Goods> list = goods_list();
  auto begin = *Stmt::prepare(c.get(), "BEGIN DEFERRED");
  auto commit = *Stmt::prepare(c.get(), "COMMIT");
  auto up = *Stmt::prepare(
      c.get(),
      "INSERT INTO goods(id,name,barcode,price,member_price,cost,stock,unit,category,spec,image,"
      "status,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13) ON CONFLICT(id) DO "
      "UPDATE SET name=excluded.name, barcode=excluded.barcode, price=excluded.price, "
      "member_price=excluded.member_price, cost=excluded.cost, stock=excluded.stock, "
      "unit=excluded.unit, category=excluded.category, spec=excluded.spec, image=excluded.image, "
      "status=excluded.status, updated_at=excluded.updated_at");
  bool ok = true;
  for (auto _ : state) {
    begin.reset();
    ok &= begin.run().has_value();
    for (const Goods& g : list) {
      up.reset();
      up.bind(1, g.id).bind(2, g.name).bind(3, g.barcode).bind(4, g.price).bind(5, g.member_price);
      up.bind(6, g.cost).bind(7, g.stock).bind(8, g.unit).bind(9, g.category).bind(10, g.spec);
      ok &= up.bind(11, g.image).bind(12, g.status).bind(13, g.updated_at).run().has_value();
    }
    commit.reset();
    ok &= commit.run().has_value();
  }
  if (!ok) state.SkipWithError("a baseline statement failed");
}

}  // namespace

BENCHMARK(layers)->Name("sync_goods_20000/layers")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(baseline)
    ->Name("sync_goods_20000/baseline")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  // First, while the process holds little memory a child could reuse.
  print_peaks();
  return run_with_ratios(argc, argv);
}
