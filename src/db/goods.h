// A sellable item or service: the record, its JSON forms and its result-row form.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "json/json_read.h"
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

// Object or positional form; `id` and `name` are required.
[[nodiscard]] Result<Goods> read_goods(const JVal& v);
[[nodiscard]] Result<std::vector<Goods>> read_goods_list(const JVal& v);

void write_goods(std::string& out, const Goods& g);
// The JSON array a command replies with.
std::string reply_goods_list(const std::vector<Goods>& list);

[[nodiscard]] Result<Goods> goods_from_row(const Stmt& st);
