#include "json/json_value.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numeric>

const JVal* JVal::find(std::string_view key) const {
  for (const auto& [k, v] : obj)
    if (k == key) return &v;
  return nullptr;
}

namespace {

using Members = std::vector<JMember>;

// Moves an object's members into place: in written order, or (SortedLastWins) in byte order of
// the keys with the last of equal keys kept. Positions are sorted rather than members, so each
// member (a JVal is large) moves once, into a vector of its exact size. The insertion sort is
// stable, keeps equal keys in written order, and needs no buffer for the usual few keys.
void take_members(Members& from, Members& to, KeyOrder order, std::vector<uint32_t>& idx) {
  to.reserve(from.size());
  if (order == KeyOrder::AsWritten) {
    for (auto& kv : from) to.push_back(std::move(kv));
  } else {
    idx.resize(from.size());
    std::iota(idx.begin(), idx.end(), 0u);
    // Byte order; most keys already differ in their first byte, which saves the full compare.
    auto less = [&from](uint32_t a, uint32_t b) {
      const std::string& x = from[a].first;
      const std::string& y = from[b].first;
      if (!x.empty() && !y.empty() && x[0] != y[0])
        return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
      return x < y;
    };
    if (idx.size() <= 32) {
      for (size_t i = 1; i < idx.size(); ++i)
        for (size_t j = i; j > 0 && less(idx[j], idx[j - 1]); --j) std::swap(idx[j], idx[j - 1]);
    } else {
      std::stable_sort(idx.begin(), idx.end(), less);
    }
    for (size_t i = 0; i < idx.size(); ++i)
      if (i + 1 == idx.size() || from[idx[i]].first != from[idx[i + 1]].first)
        to.push_back(std::move(from[idx[i]]));
  }
  from.clear();
}

struct TreeBuilder : nlohmann::json_sax<nlohmann::json> {
  KeyOrder order;
  JVal root;
  std::vector<JVal*> stack;
  std::vector<std::string> pending_key;
  // Members of each open object by depth, gathered here and moved into the object when it
  // closes; the buffers are reused by the next object at that depth.
  std::vector<Members> scratch;
  std::vector<uint32_t> order_buf;
  bool have_root = false;
  std::string error;

  explicit TreeBuilder(KeyOrder o) : order(o) {}

  // A new default value in its final place: the root, the open array, or the open object's
  // members under the pending key. Built in place, so no value is moved on the way in.
  JVal& slot(JVal::Kind kind) {
    JVal* v;
    if (stack.empty()) {
      have_root = true;
      v = &root;
    } else if (JVal* top = stack.back(); top->kind == JVal::Kind::Arr) {
      v = &top->arr.emplace_back();
    } else {
      Members& m = scratch[stack.size() - 1];
      v = &m.emplace_back(std::move(pending_key[stack.size() - 1]), JVal{}).second;
    }
    v->kind = kind;
    return *v;
  }
  bool null() override {
    slot(JVal::Kind::Null);
    return true;
  }
  bool boolean(bool b) override {
    slot(JVal::Kind::Bool).b = b;
    return true;
  }
  bool number_integer(number_integer_t n) override {
    JVal& v = slot(JVal::Kind::Int);
    v.i = n;
    v.d = static_cast<double>(n);
    return true;
  }
  bool number_unsigned(number_unsigned_t n) override {
    bool fits = n <= static_cast<uint64_t>(INT64_MAX);
    JVal& v = slot(fits ? JVal::Kind::Int : JVal::Kind::UInt);
    if (fits)
      v.i = static_cast<int64_t>(n);
    else
      v.u = n;
    v.d = static_cast<double>(n);
    return true;
  }
  bool number_float(number_float_t d, const string_t& raw) override {
    if (!std::isfinite(d)) {
      error = "number out of range";
      return false;
    }
    bool integral = raw.find_first_of(".eE") == std::string::npos;
    JVal& v = slot(integral ? JVal::Kind::BigInt : JVal::Kind::Float);
    v.d = d;
    if (integral) v.s = raw;
    return true;
  }
  bool string(string_t& s) override {
    slot(JVal::Kind::Str).s = std::move(s);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool open(JVal::Kind k) {
    if (stack.size() >= static_cast<size_t>(kJsonMaxDepth)) {
      error = "recursion limit exceeded";
      return false;
    }
    stack.push_back(&slot(k));
    if (scratch.size() < stack.size()) scratch.resize(stack.size());
    return true;
  }
  bool start_object(std::size_t) override { return open(JVal::Kind::Obj); }
  bool key(string_t& k) override {
    if (pending_key.size() < stack.size()) pending_key.resize(stack.size());
    pending_key[stack.size() - 1] = std::move(k);
    return true;
  }
  bool end_object() override {
    JVal* o = stack.back();
    take_members(scratch[stack.size() - 1], o->obj, order, order_buf);
    stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(JVal::Kind::Arr); }
  bool end_array() override {
    stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t pos, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (error.empty()) {
      std::string what = ex.what();
      // Drop the library's "[json.exception.parse_error.101] " prefix.
      auto p = what.find("] ");
      error = (p == std::string::npos ? what : what.substr(p + 2));
      (void)pos;
    }
    return false;
  }
};

}  // namespace

Result<JVal> parse_json(std::string_view text, KeyOrder order) {
  // The library skips a byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("syntax error while parsing value - byte order mark"));
  TreeBuilder b(order);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b,
                                      nlohmann::json::input_format_t::json, true, false);
  if (!ok || !b.have_root) return std::unexpected(b.error.empty() ? "invalid JSON" : b.error);
  return std::move(b.root);
}
