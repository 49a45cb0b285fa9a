#include "db/goods.h"

#include "db/row_read.h"
#include "json/json_write.h"

Result<Goods> read_goods(const JVal& v) {
  return read_fields(v, "Goods", Goods{});
}

Result<std::vector<Goods>> read_goods_list(const JVal& v) {
  return read_list<Goods>(v, read_goods);
}

void write_goods(std::string& out, const Goods& g) {
  write_fields(out, g);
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
  return fields_from_row<Goods>(st);
}
