/*
 * Writes the demonstration shop into an empty database and records it in kv so the work happens
 * only once. seed_demo stops early when demo_seeded is already "1", and when any goods exist it
 * marks the key without writing. Otherwise it inserts every goods row and then every member row
 * from the tables below, with status 1 and is_demo 1 fixed in the SQL. It sets the key last.
 */
#include "db/demo.h"

#include "db/db.h"
#include "db/queries.h"

namespace {

struct DemoGoods {
  const char* id;
  const char* name;
  const char* barcode;
  const char* unit;
  const char* category;
  double price;
  double member_price;
  double stock;
  const char* spec;
};

// Each entry binds in the field order of DemoGoods. The stock of 999 is used for the service
// entries.
const DemoGoods kGoods[] = {
    {"g01", "金毛专用洗护套餐（中型犬）", "6900000000011", "次", "洗护服务", 168, 158, 999,
     "全套洗护含吹干造型"},
    {"g02", "猫咪基础洗澡", "6900000000028", "次", "洗护服务", 98, 88, 999, "含指甲修剪"},
    {"g03", "体外驱虫（大宠爱）", "6900000000035", "支", "医疗保健", 128, 118, 24,
     "2.5-7.5kg 适用"},
    {"g04", "冻干鸡肉粒 100g", "6900000000042", "袋", "宠物食品", 39.9, 36.9, 3, "100g 原味"},
    {"g05", "猫条 金枪鱼味 15支", "6900000000059", "盒", "宠物食品", 29.9, 26.9, 6,
     "15g \u00d7 15"},
    {"g06", "宠物牵引绳（反光款）", "6900000000066", "条", "用品零售", 59, 55, 18, "M 号"},
    {"g07", "豆腐猫砂 6L", "6900000000073", "袋", "用品零售", 45, 42, 32, "原味除臭"},
    {"g08", "寄养标间（每日）", "6900000000080", "天", "寄养", 88, 80, 12, "含两次遛弯"},
    {"g09", "剪指甲", "6900000000097", "次", "洗护服务", 20, 18, 999, "单次"},
    {"g10", "耳道清洁", "6900000000103", "次", "洗护服务", 35, 32, 999, "单次"},
    {"g11", "体内驱虫（拜宠清）", "6900000000110", "盒", "医疗保健", 88, 80, 15, "10kg 以下"},
    {"g12", "猫用豆腐砂 12L 双包", "6900000000127", "组", "用品零售", 79, 72, 9, "双包优惠"},
    {"g13", "宠物SPA 精油护理", "6900000000134", "次", "洗护服务", 258, 238, 999, "含按摩 60 分钟"},
    {"g14", "幼犬奶糕 1.5kg", "6900000000141", "袋", "宠物食品", 118, 108, 21, "1-3 月龄"},
};

struct DemoMember {
  const char* id;
  const char* name;
  const char* phone;
  const char* level;
  double balance;
  double points;
  const char* pets;
};

const DemoMember kMembers[] = {
    {"m01", "甲某", "13800001111", "黄金会员", 500, 120, "旺财(金毛/3岁)"},
    {"m02", "乙某", "13800002222", "白金会员", 1280, 460, "咪咪(英短/2岁)"},
    {"m03", "丙某", "13800003333", "普通会员", 80, 30, "豆豆(泰迪/5岁)"},
    {"m04", "丁某", "13800004444", "普通会员", 0, 0, "球球(布偶/1岁)、糯米(布偶/1岁)"},
    {"m05", "戊某", "13800005555", "白银会员", 260, 88, "闪电(边牧/4岁)"},
    {"m06", "己某", "13800006666", "普通会员", 45, 12, "小灰(虎皮鹦鹉/2岁)"},
};

// This needs the is_demo column that create_tables adds, so create_tables must have run on this
// connection's file first.
const char* kInsertGoods =
    "INSERT INTO goods(id,name,barcode,price,member_price,cost,stock,unit,category,spec,status,"
    "updated_at,is_demo)\n"
    "             VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,1,?11,1)";
const char* kInsertMember =
    "INSERT INTO members(id,name,phone,balance,points,level,pets,updated_at,is_demo)\n"
    "             VALUES(?1,?2,?3,?4,?5,?6,?7,?8,1)";

}  // namespace

Result<bool> seed_demo(sqlite3* c, const Clock& clock) {
  // A missing key is an empty optional, which never equals "1".
  if (kv_get(c, "demo_seeded") == "1") return false;
  auto count = query_count(c, "SELECT COUNT(*) FROM goods");
  if (!count) return std::unexpected(count.error());
  // Goods of any kind, including synced ones, mark the database as settled without adding demo
  // rows.
  if (*count > 0) {
    if (auto r = kv_set(c, "demo_seeded", "1"); !r) return std::unexpected(r.error());
    return false;
  }
  // One statement at a time in autocommit: a failure part-way keeps what went in, and the next
  // call then finds goods present and settles the key.
  for (const DemoGoods& g : kGoods) {
    auto st = Stmt::cached(c, kInsertGoods);
    if (!st) return std::unexpected(st.error());
    st->bind(1, g.id).bind(2, g.name).bind(3, g.barcode).bind(4, g.price).bind(5, g.member_price);
    // Cost is 60 percent of price: 168 gives 100.8.
    st->bind(6, g.price * 0.6).bind(7, g.stock).bind(8, g.unit).bind(9, g.category);
    // The clock is read once per row, so rows written across a second boundary carry different
    // times.
    st->bind(10, g.spec).bind(11, now_str(clock));
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }
  for (const DemoMember& m : kMembers) {
    auto st = Stmt::cached(c, kInsertMember);
    if (!st) return std::unexpected(st.error());
    st->bind(1, m.id).bind(2, m.name).bind(3, m.phone).bind(4, m.balance).bind(5, m.points);
    st->bind(6, m.level).bind(7, m.pets).bind(8, now_str(clock));
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }
  // The key is written only after every row went in, which is why true reaches the caller only on
  // a complete seed.
  if (auto r = kv_set(c, "demo_seeded", "1"); !r) return std::unexpected(r.error());
  return true;
}
