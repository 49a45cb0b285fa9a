#include "db/goods.h"

#include "db/row_read.h"
#include "json/json_write.h"

Result<Goods> read_goods(const JVal& v) {
  Goods g;
  const FieldSpec fields[] = {
      {"id", true, field_string(g.id)},
      {"name", true, field_string(g.name)},
      {"barcode", false, field_opt_string(g.barcode)},
      {"price", false, field_f64(g.price)},
      {"member_price", false, field_f64(g.member_price)},
      {"cost", false, field_f64(g.cost)},
      {"stock", false, field_f64(g.stock)},
      {"unit", false, field_opt_string(g.unit)},
      {"category", false, field_opt_string(g.category)},
      {"spec", false, field_opt_string(g.spec)},
      {"image", false, field_opt_string(g.image)},
      {"status", false, field_i64(g.status)},
      {"updated_at", false, field_opt_string(g.updated_at)},
  };
  if (auto r = read_record(v, "Goods", fields); !r) return std::unexpected(std::move(r.error()));
  return g;
}

Result<std::vector<Goods>> read_goods_list(const JVal& v) {
  return read_list<Goods>(v, read_goods);
}

void write_goods(std::string& out, const Goods& g) {
  ObjWriter o(out);
  write_str(o.key("id"), g.id);
  write_str(o.key("name"), g.name);
  write_opt_str(o.key("barcode"), g.barcode);
  write_f64(o.key("price"), g.price);
  write_f64(o.key("member_price"), g.member_price);
  write_f64(o.key("cost"), g.cost);
  write_f64(o.key("stock"), g.stock);
  write_opt_str(o.key("unit"), g.unit);
  write_opt_str(o.key("category"), g.category);
  write_opt_str(o.key("spec"), g.spec);
  write_opt_str(o.key("image"), g.image);
  write_i64(o.key("status"), g.status);
  write_opt_str(o.key("updated_at"), g.updated_at);
  o.close();
}

std::string reply_goods_list(const std::vector<Goods>& list) {
  std::string out;
  out.reserve(128 + list.size() * 256);
  ArrWriter a(out);
  for (const Goods& g : list) write_goods(a.item(), g);
  a.close();
  return out;
}

Result<Goods> goods_from_row(const Stmt& st) {
  Goods g;
  std::string e;
  if (take(row_text(st, 0), g.id, e) && take(row_text(st, 1), g.name, e) &&
      take(row_opt_text(st, 2), g.barcode, e) && take(row_real(st, 3), g.price, e) &&
      take(row_real(st, 4), g.member_price, e) && take(row_real(st, 5), g.cost, e) &&
      take(row_real(st, 6), g.stock, e) && take(row_opt_text(st, 7), g.unit, e) &&
      take(row_opt_text(st, 8), g.category, e) && take(row_opt_text(st, 9), g.spec, e) &&
      take(row_opt_text(st, 10), g.image, e) && take(row_integer(st, 11), g.status, e) &&
      take(row_opt_text(st, 12), g.updated_at, e))
    return g;
  return std::unexpected(std::move(e));
}
