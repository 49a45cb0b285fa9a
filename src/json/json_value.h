// A parsed JSON value. Integers keep their category (signed, unsigned, beyond 64 bits) apart from
// doubles, so an integer argument is never confused with 5.0.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/result.h"

struct JMember;

struct JVal {
  enum class Kind { Null, Bool, Int, UInt, BigInt, Float, Str, Arr, Obj };
  Kind kind = Kind::Null;
  bool b = false;
  int64_t i = 0;   // Int
  uint64_t u = 0;  // UInt (above INT64_MAX only)
  double d = 0;    // Float; also the nearest double of any integer
  std::string s;   // Str; the literal digits of a BigInt
  std::vector<JVal> arr;
  std::vector<JMember> obj;  // order depends on how it was parsed

  bool is_number() const {
    return kind == Kind::Int || kind == Kind::UInt || kind == Kind::BigInt || kind == Kind::Float;
  }
  // The member with this exact key, or nullptr.
  const JVal* find(std::string_view key) const;
};

// A named type rather than std::pair, which may not hold the still incomplete JVal.
struct JMember {
  std::string first;
  JVal second;
};

constexpr int kJsonMaxDepth = 128;

enum class KeyOrder {
  SortedLastWins,  // command arguments: a key sent twice keeps the last value; keys in byte order
  AsWritten,  // stored texts: keys stay in written order, duplicates kept for the reader to refuse
};

// Parses a whole JSON text; only blanks may follow the value. Nesting is limited to kJsonMaxDepth,
// numbers that overflow to infinity, invalid UTF-8 and a leading byte-order mark are refused.
[[nodiscard]] Result<JVal> parse_json(std::string_view text, KeyOrder order);
