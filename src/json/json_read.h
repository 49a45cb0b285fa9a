// Reading records and arguments out of a parsed JSON value, with the reader's exact error texts
// ("invalid type: null, expected a string", "missing field `id`", ...).
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"

using ReadErr = std::string;

// How a found value is named in reader errors: "null", "boolean `true`", "integer `5`",
// "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string found_desc(const JVal& v);
ReadErr invalid_type(const JVal& v, std::string_view expected);

std::expected<std::string, ReadErr> read_string(const JVal& v);
// null reads as absent.
std::expected<std::optional<std::string>, ReadErr> read_opt_string(const JVal& v);
std::expected<int64_t, ReadErr> read_i64(const JVal& v);
// Any JSON number; an integer becomes the nearest double.
std::expected<double, ReadErr> read_f64(const JVal& v);
std::expected<bool, ReadErr> read_bool(const JVal& v);

// One field of a record: its name, whether it must be present, and how its value is read.
// read() stores the value in the caller's record and returns an error text on failure.
struct FieldSpec {
  std::string_view name;
  bool required;
  std::function<std::optional<ReadErr>(const JVal&)> read;
};

// Reads a record in object form (keys in the value's order, unknown keys skipped, a repeated field
// refused, then required fields checked in declaration order) or in positional array form.
// `name` is the record's name as errors show it, e.g. "CheckoutReq".
std::optional<ReadErr> read_record(const JVal& v, std::string_view name,
                                   std::span<const FieldSpec> fields);

// Reads a JSON array element by element; the first element that fails fails the whole list.
template <class T, class F>
std::expected<std::vector<T>, ReadErr> read_list(const JVal& v, F&& read_one) {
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
std::function<std::optional<ReadErr>(const JVal&)> field_string(std::string& dst);
std::function<std::optional<ReadErr>(const JVal&)> field_opt_string(
    std::optional<std::string>& dst);
std::function<std::optional<ReadErr>(const JVal&)> field_i64(int64_t& dst);
std::function<std::optional<ReadErr>(const JVal&)> field_f64(double& dst);
std::function<std::optional<ReadErr>(const JVal&)> field_bool(bool& dst);
