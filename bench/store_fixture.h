// Benchmark databases of the store: built once per process in a temporary folder; the large
// order table is cached between runs in one file built with a single transaction.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "db/db.h"

// A setup step that has to work: timing a half-built store measures nothing.
inline void must(const Status& r) {
  if (r) return;
  std::fprintf(stderr, "benchmark setup failed: %s\n", r.error().c_str());
  std::abort();
}

// A fresh file in this process's own temporary folder, removed when the process ends.
inline std::string bench_temp_db(const std::string& tag) {
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::random_device rd;
      path = std::filesystem::temp_directory_path() / ("tillvane-bench-" + std::to_string(rd()));
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder dir;
  return (dir.path / (tag + ".db")).string();
}

// Runs `fill` on a fresh database inside one transaction.
template <class F>
Conn bench_db(const std::string& path, F fill) {
  Conn c = std::move(*open_db(path));
  must(exec_sql(c.get(), "BEGIN"));
  fill(c.get());
  must(exec_sql(c.get(), "COMMIT"));
  return c;
}

// n goods: names from a small pet-shop vocabulary so keyword searches hit a realistic share,
// a few categories, stock spread over 0..99.
inline void fill_goods(sqlite3* c, int n) {
  static const char* words[] = {"猫",   "狗",     "粮",   "砂",   "罐头",
                                "冻干", "牵引绳", "玩具", "洗护", "驱虫"};
  static const char* cats[] = {"宠物食品", "用品零售", "洗护服务", "医疗保健", "寄养"};
  auto st = Stmt::prepare(c,
                          "INSERT INTO goods(id,name,barcode,price,member_price,cost,stock,unit,"
                          "category,spec,status,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'件',?8,?9,"
                          "?10,'2024-05-01 10:00:00')");
  for (int i = 0; i < n; ++i) {
    std::string name = std::string(words[i % 10]) + words[(i / 10) % 10] + " " + std::to_string(i);
    st->reset();
    st->bind(1, "g" + std::to_string(i)).bind(2, name).bind(3, "69" + std::to_string(10000000 + i));
    st->bind(4, 10.0 + i % 50).bind(5, 9.0 + i % 50).bind(6, 6.0 + i % 30).bind(7, double(i % 100));
    st->bind(8, cats[i % 5]).bind(9, "规格").bind(10, int64_t{i % 20 == 7 ? 0 : 1});
    (void)st->run();
  }
}

inline void fill_members(sqlite3* c, int n) {
  auto st = Stmt::prepare(c,
                          "INSERT INTO members(id,name,phone,balance,points,level,pets,updated_at) "
                          "VALUES(?1,?2,?3,?4,?5,'普通会员',?6,'2024-05-01 10:00:00')");
  for (int i = 0; i < n; ++i) {
    st->reset();
    st->bind(1, "m" + std::to_string(i)).bind(2, "会员" + std::to_string(i));
    st->bind(3, "138" + std::to_string(10000000 + i))
        .bind(4, double(i % 997))
        .bind(5, double(i % 300));
    st->bind(6, "旺财(金毛/" + std::to_string(i % 15) + "岁)");
    (void)st->run();
  }
}
