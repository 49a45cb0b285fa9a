// Reading records and arguments out of a parsed JSON value, with the reader's exact error texts
// ("invalid type: null, expected a string", "missing field `id`", ...).
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "json/result.h"

// How a found value is named in reader errors: "null", "boolean `true`", "integer `5`",
// "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string found_desc(const JVal& v);
std::string invalid_type(const JVal& v, std::string_view expected);

[[nodiscard]] Result<std::string> read_string(const JVal& v);
// null reads as absent.
[[nodiscard]] Result<std::optional<std::string>> read_opt_string(const JVal& v);
[[nodiscard]] Result<int64_t> read_i64(const JVal& v);
// Any JSON number; an integer becomes the nearest double.
[[nodiscard]] Result<double> read_f64(const JVal& v);
[[nodiscard]] Result<bool> read_bool(const JVal& v);

// Stores a field's value in the caller's record, or gives the error text.
using FieldReader = std::function<Status(const JVal&)>;

// One field of a record: its name, whether it must be present, and how its value is read.
struct FieldSpec {
  std::string_view name;
  bool required;
  FieldReader read;
};

// Reads a record in object form (keys in the value's order, unknown keys skipped, a repeated field
// refused, then required fields checked in declaration order) or in positional array form.
// `name` is the record's name as errors show it, e.g. "CheckoutReq".
[[nodiscard]] Status read_record(const JVal& v, std::string_view name,
                                 std::span<const FieldSpec> fields);

// Reads a JSON array element by element; the first element that fails fails the whole list.
template <class T, class F>
[[nodiscard]] Result<std::vector<T>> read_list(const JVal& v, F&& read_one) {
  if (v.kind != JVal::Kind::Arr) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.arr().size());
  for (const JVal& e : v.arr()) {
    auto r = read_one(e);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

// Field readers for FieldSpec tables: bind a destination, get a reader.
FieldReader field_string(std::string& dst);
FieldReader field_opt_string(std::optional<std::string>& dst);
FieldReader field_i64(int64_t& dst);
FieldReader field_f64(double& dst);
FieldReader field_bool(bool& dst);

// The reader of a field by its type.
inline FieldReader field_reader(std::string& dst) {
  return field_string(dst);
}
inline FieldReader field_reader(std::optional<std::string>& dst) {
  return field_opt_string(dst);
}
inline FieldReader field_reader(int64_t& dst) {
  return field_i64(dst);
}
inline FieldReader field_reader(double& dst) {
  return field_f64(dst);
}
inline FieldReader field_reader(bool& dst) {
  return field_bool(dst);
}

// Reads a record whose fields for_each_field(rec, f) lists as f(name, member, required), starting
// from `rec` (so a key left out keeps its value there).
//
//   template <class G, class F>
//     requires std::same_as<std::remove_const_t<G>, Goods>
//   void for_each_field(G& g, F&& f) { f("id", g.id, true); f("barcode", g.barcode, false); }
//   Result<Goods> read_goods(const JVal& v) { return read_fields(v, "Goods", Goods{}); }
template <class T>
[[nodiscard]] Result<T> read_fields(const JVal& v, std::string_view name, T rec) {
  std::array<FieldSpec, 16> fields{};
  size_t n = 0;
  for_each_field(rec, [&](std::string_view key, auto& dst, bool required) {
    fields.at(n++) = FieldSpec{key, required, field_reader(dst)};
  });
  if (auto r = read_record(v, name, std::span(fields.data(), n)); !r)
    return std::unexpected(std::move(r.error()));
  return rec;
}
