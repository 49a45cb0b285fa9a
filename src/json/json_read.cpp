/*
 * Turns parsed JSON values into typed C++ values and whole records, and words every error in a
 * fixed way. The scalar readers check a JVal's kind and return either the value or an "invalid
 * type"/"invalid value" text built from found_desc. The field_* functions wrap a scalar reader in
 * a closure that writes into a destination owned by the caller. read_record runs a table of these
 * closures over an array or an object. The closures hold references, so each destination must
 * outlive the FieldSpec table that uses it.
 */
#include "json/json_read.h"

#include <cstdio>
#include <stdexcept>

#include "json/json_write.h"

namespace {

// The text in double quotes with the reader's debug escapes.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Each kind maps to one fixed phrase. BigInt shows its literal digits and Float goes through
// f64_text, so 5.0 reads "floating point `5.0`" while the integer 5 reads "integer `5`".
std::string found_desc(const JVal& v) {
  switch (v.kind) {
    case JVal::Kind::Null:
      return "null";
    case JVal::Kind::Bool:
      return v.b ? "boolean `true`" : "boolean `false`";
    case JVal::Kind::Int:
      return "integer `" + std::to_string(v.i) + "`";
    case JVal::Kind::UInt:
      return "integer `" + std::to_string(v.u) + "`";
    case JVal::Kind::BigInt:
      return "integer `" + std::string(v.str()) + "`";
    case JVal::Kind::Float:
      return "floating point `" + f64_text(v.d) + "`";
    case JVal::Kind::Str:
      return "string " + quoted(v.str());
    case JVal::Kind::Arr:
      return "sequence";
    case JVal::Kind::Obj:
      return "map";
  }
  // Reached only when kind holds a value outside the enumerators, since every case returns.
  return "value";
}

std::string invalid_type(const JVal& v, std::string_view expected) {
  return "invalid type: " + found_desc(v) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const JVal& v) {
  if (v.kind != JVal::Kind::Str) return std::unexpected(invalid_type(v, "a string"));
  return std::string(v.str());
}

Result<std::optional<std::string>> read_opt_string(const JVal& v) {
  if (v.kind == JVal::Kind::Null) return std::optional<std::string>{};
  if (v.kind != JVal::Kind::Str) return std::unexpected(invalid_type(v, "a string"));
  return std::optional<std::string>{std::string(v.str())};
}

// UInt and BigInt are integers outside the int64 range, so they get "invalid value", not "invalid
// type". A Float such as 5.0 is refused as a type mismatch rather than truncated.
Result<int64_t> read_i64(const JVal& v) {
  switch (v.kind) {
    case JVal::Kind::Int:
      return v.i;
    case JVal::Kind::UInt:
    case JVal::Kind::BigInt:
      return std::unexpected("invalid value: " + found_desc(v) + ", expected i64");
    default:
      return std::unexpected(invalid_type(v, "i64"));
  }
}

Result<double> read_f64(const JVal& v) {
  // Any numeric kind is accepted; number() converts it, so integers above 2^53 may round.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.number();
}

Result<bool> read_bool(const JVal& v) {
  if (v.kind != JVal::Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  return v.b;
}

Status read_record(const JVal& v, std::string_view name, std::span<const FieldSpec> fields) {
  auto desc = [&] { return "struct " + std::string(name); };
  // In array form, elements map to fields by position. With fields {id required, barcode
  // optional}, [7] passes; [] fails with "invalid length 0, expected struct Goods with 2
  // elements"; [1,2,3] fails with "expected fewer elements".
  if (v.kind == JVal::Kind::Arr) {
    std::span<const JVal> arr = v.arr();
    if (arr.size() > fields.size())
      return std::unexpected("invalid length " + std::to_string(arr.size()) +
                             ", expected fewer elements in array");
    for (size_t i = arr.size(); i < fields.size(); ++i)
      if (fields[i].required)
        return std::unexpected("invalid length " + std::to_string(arr.size()) + ", expected " +
                               desc() + " with " + std::to_string(fields.size()) + " elements");
    // Fields past the array's end are not read, so their destinations keep their earlier values.
    for (size_t i = 0; i < arr.size(); ++i)
      if (auto r = fields[i].read(arr[i]); !r) return r;
    return {};
  }
  if (v.kind != JVal::Kind::Obj) return std::unexpected(invalid_type(v, desc()));
  // A bit per field keeps reading free of allocation; records have far fewer than 64 fields.
  if (fields.size() > 64) throw std::logic_error("read_record: more than 64 fields");
  uint64_t seen_bits = 0;
  auto seen = [&](size_t i) { return (seen_bits >> i) & 1; };
  auto mark = [&](size_t i) { seen_bits |= uint64_t{1} << i; };
  for (const auto& [key, val] : v.obj()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string_view f = fields[i].name;
      // The length and first-byte tests reject most names before the full compare. A key that
      // matches no field leaves this loop without effect, so unknown keys are ignored.
      if (f.size() != key.size() || (!f.empty() && f[0] != key[0]) || f != key) continue;
      // Only an object parsed with its repeated keys kept can reach this. SortedLastWins parsing
      // has already collapsed them.
      if (seen(i)) return std::unexpected("duplicate field `" + std::string(key) + "`");
      mark(i);
      // Reading stops at the first failing field, but the fields before it have already been
      // written to their destinations.
      if (auto r = fields[i].read(val); !r) return r;
      break;
    }
  }
  // Required fields are checked only after every key is read, so a type error in a present field
  // is reported before a missing field.
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen(i))
      return std::unexpected("missing field `" + std::string(fields[i].name) + "`");
  return {};
}

namespace {
template <class T, class R>
FieldReader bind_reader(T& dst, R reader) {
  // The destination is captured by reference and the reader by value. dst is assigned only on
  // success, so a failed read leaves it unchanged.
  return [&dst, reader](const JVal& v) -> Status {
    auto r = reader(v);
    if (!r) return std::unexpected(std::move(r.error()));
    dst = std::move(*r);
    return {};
  };
}
}  // namespace

FieldReader field_string(std::string& dst) {
  return bind_reader(dst, read_string);
}
FieldReader field_opt_string(std::optional<std::string>& dst) {
  return bind_reader(dst, read_opt_string);
}
FieldReader field_i64(int64_t& dst) {
  return bind_reader(dst, read_i64);
}
FieldReader field_f64(double& dst) {
  return bind_reader(dst, read_f64);
}
FieldReader field_bool(bool& dst) {
  return bind_reader(dst, read_bool);
}
