// The exact compact JSON writer: fixed number and escape forms, so replies and stored texts are
// stable.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

void write_null(std::string& out);
void write_bool(std::string& out, bool v);
void write_i64(std::string& out, int64_t v);
void write_u64(std::string& out, uint64_t v);
// Shortest round-trip digits; whole numbers keep ".0"; exponent form outside [1e-5, 1e16);
// non-finite is null.
void write_f64(std::string& out, double v);
// Escapes only '"', '\\' and U+0000..U+001F; invalid UTF-8 is written as U+FFFD.
void write_str(std::string& out, std::string_view v);
void write_opt_str(std::string& out, const std::optional<std::string>& v);
void write_opt_f64(std::string& out, const std::optional<double>& v);

// A field's value by its type, for records that list their fields once in for_each_field.
inline void write_value(std::string& out, const std::string& v) {
  write_str(out, v);
}
inline void write_value(std::string& out, const std::optional<std::string>& v) {
  write_opt_str(out, v);
}
inline void write_value(std::string& out, double v) {
  write_f64(out, v);
}
inline void write_value(std::string& out, const std::optional<double>& v) {
  write_opt_f64(out, v);
}
inline void write_value(std::string& out, int64_t v) {
  write_i64(out, v);
}
inline void write_value(std::string& out, uint64_t v) {
  write_u64(out, v);
}
inline void write_value(std::string& out, bool v) {
  write_bool(out, v);
}

// The double alone in the writer's form (also names found values in reader errors).
std::string f64_text(double v);

// Fixed-point text with `prec` decimals, independent of the process locale (money: prec 2).
std::string fixed_text(double v, int prec);

// Writes `{"k":v,...}` one key at a time: call key() before each value, then close().
struct ObjWriter {
  std::string& out;
  bool first = true;
  explicit ObjWriter(std::string& o) : out(o) { out.push_back('{'); }
  std::string& key(std::string_view k);
  void close() { out.push_back('}'); }
};

// Writes `[v,...]`: call item() before each element, then close().
struct ArrWriter {
  std::string& out;
  bool first = true;
  explicit ArrWriter(std::string& o) : out(o) { out.push_back('['); }
  std::string& item();
  void close() { out.push_back(']'); }
};

// `{"name":value,...}` of a record, its fields in the order for_each_field(rec, f) lists them.
template <class T>
void write_fields(std::string& out, const T& rec) {
  ObjWriter o(out);
  for_each_field(rec, [&](std::string_view name, const auto& v, bool /*required*/) {
    write_value(o.key(name), v);
  });
  o.close();
}
