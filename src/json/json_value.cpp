#include "json/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

double JVal::number() const {
  switch (kind) {
    case Kind::Int:
      return static_cast<double>(i);
    case Kind::UInt:
      return static_cast<double>(u);
    case Kind::Float:
      return d;
    case Kind::BigInt: {
      // Finite when parsed: the reader refuses what overflows.
      double x = 0;
      std::from_chars(chars, chars + n, x);
      return x;
    }
    default:
      return 0;
  }
}

const JVal* JVal::find(std::string_view key) const {
  for (const JMember& m : obj())
    if (m.key == key) return &m.value;
  return nullptr;
}

namespace {

// Byte order; most keys already differ in their first byte, which saves the full compare.
bool key_less(const JMember& a, const JMember& b) {
  if (!a.key.empty() && !b.key.empty() && a.key[0] != b.key[0])
    return static_cast<unsigned char>(a.key[0]) < static_cast<unsigned char>(b.key[0]);
  return a.key < b.key;
}

// Puts an object's members in byte order of their keys, keeping the last of equal keys; returns
// how many remain at the front. The sort is stable, so equal keys stay in written order; the
// insertion sort needs no buffer for the usual few keys.
size_t sort_last_wins(JMember* m, size_t n) {
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i)
      for (size_t j = i; j > 0 && key_less(m[j], m[j - 1]); --j) std::swap(m[j], m[j - 1]);
  } else {
    std::stable_sort(m, m + n, key_less);
  }
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (i + 1 == n || m[i].key != m[i + 1].key) m[kept++] = m[i];
  return kept;
}

// Builds the tree from the library's events. The elements of every open container are gathered
// on one stack per kind, innermost last, and copied into the document's storage in one piece
// when the container closes.
struct TreeBuilder : nlohmann::json_sax<nlohmann::json> {
  struct Open {
    JVal::Kind kind;
    size_t first;  // where its elements start on `items` or `members`
  };
  KeyOrder order;
  std::pmr::memory_resource& mem;
  JVal root;
  bool have_root = false;
  std::vector<Open> stack;
  std::vector<JVal> items;
  std::vector<JMember> members;  // an open object's last member waits here for its value
  std::string error;

  TreeBuilder(KeyOrder o, std::pmr::memory_resource& m) : order(o), mem(m) {}

  template <class T>
  const T* keep(const T* from, size_t count) {
    if (count == 0) return nullptr;
    T* to = static_cast<T*>(mem.allocate(count * sizeof(T), alignof(T)));
    std::uninitialized_copy_n(from, count, to);
    return to;
  }
  void add(const JVal& v) {
    if (stack.empty()) {
      have_root = true;
      root = v;
    } else if (stack.back().kind == JVal::Kind::Arr) {
      items.push_back(v);
    } else {
      members.back().value = v;
    }
  }
  static JVal val(JVal::Kind k) {
    JVal v;
    v.kind = k;
    return v;
  }
  static JVal text_val(JVal::Kind k, const char* chars, size_t n) {
    JVal v = val(k);
    v.chars = chars;
    v.n = static_cast<uint32_t>(n);
    return v;
  }

  bool null() override {
    add(val(JVal::Kind::Null));
    return true;
  }
  bool boolean(bool b) override {
    JVal v = val(JVal::Kind::Bool);
    v.b = b;
    add(v);
    return true;
  }
  bool number_integer(number_integer_t n) override {
    JVal v = val(JVal::Kind::Int);
    v.i = n;
    add(v);
    return true;
  }
  bool number_unsigned(number_unsigned_t n) override {
    JVal v;
    if (n <= static_cast<uint64_t>(INT64_MAX)) {
      v = val(JVal::Kind::Int);
      v.i = static_cast<int64_t>(n);
    } else {
      v = val(JVal::Kind::UInt);
      v.u = n;
    }
    add(v);
    return true;
  }
  bool number_float(number_float_t d, const string_t& raw) override {
    if (!std::isfinite(d)) {
      error = "number out of range";
      return false;
    }
    if (raw.find_first_of(".eE") == std::string::npos) {
      add(text_val(JVal::Kind::BigInt, keep(raw.data(), raw.size()), raw.size()));
    } else {
      JVal v = val(JVal::Kind::Float);
      v.d = d;
      add(v);
    }
    return true;
  }
  bool string(string_t& s) override {
    add(text_val(JVal::Kind::Str, keep(s.data(), s.size()), s.size()));
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool open(JVal::Kind k) {
    if (stack.size() >= static_cast<size_t>(kJsonMaxDepth)) {
      error = "recursion limit exceeded";
      return false;
    }
    stack.push_back({k, k == JVal::Kind::Obj ? members.size() : items.size()});
    return true;
  }
  bool start_object(std::size_t) override { return open(JVal::Kind::Obj); }
  bool key(string_t& k) override {
    members.push_back({std::string_view(keep(k.data(), k.size()), k.size()), JVal{}});
    return true;
  }
  bool end_object() override {
    size_t first = stack.back().first;
    size_t n = members.size() - first;
    if (order == KeyOrder::SortedLastWins) n = sort_last_wins(members.data() + first, n);
    JVal v = val(JVal::Kind::Obj);
    v.members = keep(members.data() + first, n);
    v.n = static_cast<uint32_t>(n);
    members.resize(first);
    stack.pop_back();
    add(v);
    return true;
  }
  bool start_array(std::size_t) override { return open(JVal::Kind::Arr); }
  bool end_array() override {
    size_t first = stack.back().first;
    JVal v = val(JVal::Kind::Arr);
    v.items = keep(items.data() + first, items.size() - first);
    v.n = static_cast<uint32_t>(items.size() - first);
    items.resize(first);
    stack.pop_back();
    add(v);
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (error.empty()) {
      std::string what = ex.what();
      // Drop the library's "[json.exception.parse_error.101] " prefix.
      auto p = what.find("] ");
      error = (p == std::string::npos ? what : what.substr(p + 2));
    }
    return false;
  }
};

}  // namespace

Result<JDoc> parse_json(std::string_view text, KeyOrder order) {
  // The library skips a byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("syntax error while parsing value - byte order mark"));
  // Sizes inside the tree are 32 bits; no string or container of a shorter text exceeds them.
  if (text.size() > UINT32_MAX) return std::unexpected(std::string("text too long"));
  JDoc doc;
  doc.mem_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
  TreeBuilder b(order, *doc.mem_);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b,
                                      nlohmann::json::input_format_t::json, true, false);
  if (!ok || !b.have_root) return std::unexpected(b.error.empty() ? "invalid JSON" : b.error);
  doc.root_ = b.root;
  return doc;
}
