// The one way expected failures travel: a value or the error text the page will see.
//
//   [[nodiscard]] Result<Goods> read_goods(const JVal& v);
//   [[nodiscard]] Status kv_set(sqlite3* c, std::string_view key, std::string_view value);
//
//   auto g = read_goods(v);
//   if (!g) return std::unexpected(g.error());
#pragma once
#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;
