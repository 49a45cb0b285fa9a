// A parsed JSON value. Integers keep their category (signed, unsigned, beyond 64 bits) apart from
// doubles, so an integer argument is never confused with 5.0. Values are small views: the text of
// strings and the elements of arrays and objects live in the JDoc they were parsed into.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

#include "json/result.h"

constexpr int kJsonMaxDepth = 128;

enum class KeyOrder {
  SortedLastWins,  // command arguments: a key sent twice keeps the last value; keys in byte order
  AsWritten,  // stored texts: keys stay in written order, duplicates kept for the reader to refuse
};

struct JMember;

struct JVal {
  enum class Kind : uint8_t { Null, Bool, Int, UInt, BigInt, Float, Str, Arr, Obj };
  Kind kind = Kind::Null;
  bool b = false;
  uint32_t n = 0;  // bytes of a Str or BigInt; elements of an Arr or Obj
  union {
    int64_t i = 0;           // Int
    uint64_t u;              // UInt (above INT64_MAX only)
    double d;                // Float
    const char* chars;       // Str; the literal digits of a BigInt
    const JVal* items;       // Arr
    const JMember* members;  // Obj; order depends on how it was parsed
  };

  bool is_number() const {
    return kind == Kind::Int || kind == Kind::UInt || kind == Kind::BigInt || kind == Kind::Float;
  }
  // The nearest double of any number; 0 for other kinds.
  double number() const;
  // A Str's text or a BigInt's digits; empty for other kinds.
  std::string_view str() const {
    return kind == Kind::Str || kind == Kind::BigInt ? std::string_view(chars, n)
                                                     : std::string_view();
  }
  std::span<const JVal> arr() const {
    return kind == Kind::Arr ? std::span<const JVal>(items, n) : std::span<const JVal>();
  }
  std::span<const JMember> obj() const;
  // The member with this exact key, or nullptr.
  const JVal* find(std::string_view key) const;
};

static_assert(sizeof(JVal) == 16, "a value stays two words");

struct JMember {
  std::string_view key;
  JVal value;
};

inline std::span<const JMember> JVal::obj() const {
  return kind == Kind::Obj ? std::span<const JMember>(members, n) : std::span<const JMember>();
}

// A parsed text: its root value and the storage of everything the root refers to.
class JDoc {
 public:
  const JVal& root() const { return root_; }

 private:
  friend Result<JDoc> parse_json(std::string_view, KeyOrder);
  JVal root_;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> mem_;
};

// Parses a whole JSON text; only blanks may follow the value. Nesting is limited to kJsonMaxDepth,
// numbers that overflow to infinity, invalid UTF-8 and a leading byte-order mark are refused.
[[nodiscard]] Result<JDoc> parse_json(std::string_view text, KeyOrder order);
