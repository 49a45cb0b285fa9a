// A sellable item or service: the record, its field list and its result-row form.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "db/sqlite.h"
#include "json/result.h"

struct Goods {
  std::string id;
  std::string name;
  std::optional<std::string> barcode;
  double price = 0;
  double member_price = 0;
  double cost = 0;
  double stock = 0;
  std::optional<std::string> unit;
  std::optional<std::string> category;
  std::optional<std::string> spec;
  std::optional<std::string> image;
  int64_t status = 1;
  std::optional<std::string> updated_at;
};

// Every field in wire and column order, as f(name, member, required): the one list the JSON
// reader and writer and the row reader share.
template <class G, class F>
requires std::same_as<std::remove_const_t<G>, Goods>
void for_each_field(G& g, F&& f) {
  f("id", g.id, true);
  f("name", g.name, true);
  f("barcode", g.barcode, false);
  f("price", g.price, false);
  f("member_price", g.member_price, false);
  f("cost", g.cost, false);
  f("stock", g.stock, false);
  f("unit", g.unit, false);
  f("category", g.category, false);
  f("spec", g.spec, false);
  f("image", g.image, false);
  f("status", g.status, false);
  f("updated_at", g.updated_at, false);
}

// Columns in for_each_field order (column_list<Goods>()).
[[nodiscard]] Result<Goods> goods_from_row(const Stmt& st);
