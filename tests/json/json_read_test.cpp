/*
 * Tests the JSON reader and the typed readers built on it: Args for command arguments,
 * read_checkout_req for checkout requests in object or positional form, and read_record for stored
 * records. args parses with sorted keys where the last duplicate wins. outcome reduces any result
 * to "ok" or "err " plus its text. dump writes a tree with each number tagged by its kind, so both
 * key orders and number kinds can be compared exactly. The expected error texts are fixed strings,
 * so any change to a reader's wording fails here.
 */
#include <gtest/gtest.h>

#include "db/order.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "main/dispatch.h"
#include "main/record_json.h"

namespace {

// On unparseable text the test is marked failed, but an empty document is still returned so the
// caller can go on.
JDoc args(std::string_view text) {
  auto v = parse_json(text, KeyOrder::SortedLastWins);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : JDoc{};
}

// Works with any result that converts to bool and has error(), which covers both the Args getters
// and read_checkout_req.
template <class R>
std::string outcome(const R& r) {
  if (!r) return "err " + r.error();
  return "ok";
}

// For example, key k, command c and cause X give "err invalid args `k` for command `c`: X", the
// full text an Args getter fails with.
std::string invalid(const char* key, const char* cmd, const std::string& cause) {
  return std::string("err invalid args `") + key + "` for command `" + cmd + "`: " + cause;
}

// The tree written back compactly: keys bare, numbers tagged with their kind.
std::string dump(const JVal& v) {
  std::string out;
  switch (v.kind) {
    case JVal::Kind::Null:
      return "null";
    case JVal::Kind::Bool:
      return v.b ? "true" : "false";
    case JVal::Kind::Int:
      return "i" + std::to_string(v.i);
    case JVal::Kind::UInt:
      return "u" + std::to_string(v.u);
    // A big integer keeps its digits and also shows the nearest double after ~; for example
    // 18446744073709551616 dumps as n18446744073709551616~1.8446744073709552e+19.
    case JVal::Kind::BigInt:
      return "n" + std::string(v.str()) + "~" + f64_text(v.number());
    case JVal::Kind::Float:
      return "f" + f64_text(v.number());
    case JVal::Kind::Str:
      // Strings are written unescaped, so a newline in a value shows up as a real newline in the
      // dump.
      return "\"" + std::string(v.str()) + "\"";
    case JVal::Kind::Arr:
      for (const JVal& e : v.arr()) out += (out.empty() ? "" : ",") + dump(e);
      return "[" + out + "]";
    case JVal::Kind::Obj:
      // Members are dumped in the tree's stored order, so the same text dumps differently under
      // the two key orders.
      for (const JMember& m : v.obj())
        out += (out.empty() ? "" : ",") + std::string(m.key) + ":" + dump(m.value);
      return "{" + out + "}";
  }
  return "?";
}

}  // namespace

// Each case wraps its value as {"k":...}, or uses {} when the key is absent, and reads it with one
// Args getter. The table shows that 1e2 counts as a float even though its value is whole, and that
// 9223372036854775808, one past the i64 maximum, is an invalid value rather than an invalid type.
// It also shows that f64 accepts 2^64, and that a missing key has its own cause naming the command
// and the key.
TEST(ArgTypes, AcceptedAndRejectedWithTheirTexts) {
  enum Type { Str, OptStr, I64, F64, Bool };
  struct Case {
    Type type;
    const char* json;  // value of key "k"; nullptr = key absent
    std::string want;  // "ok" or the cause after the invalid-args prefix
  } cases[] = {
      {Str, R"("a")", "ok"},
      {Str, "null", "invalid type: null, expected a string"},
      {Str, "5", "invalid type: integer `5`, expected a string"},
      {Str, "true", "invalid type: boolean `true`, expected a string"},
      {Str, nullptr, "command c missing required key k"},
      {Str, R"(["x"])", "invalid type: sequence, expected a string"},
      {Str, R"({"a":1})", "invalid type: map, expected a string"},
      {OptStr, "null", "ok"},
      {OptStr, nullptr, "ok"},
      {OptStr, R"("x")", "ok"},
      {OptStr, "5", "invalid type: integer `5`, expected a string"},
      {I64, "5", "ok"},
      {I64, "-9223372036854775808", "ok"},
      {I64, "9223372036854775807", "ok"},
      {I64, "5.0", "invalid type: floating point `5.0`, expected i64"},
      {I64, "1e2", "invalid type: floating point `100.0`, expected i64"},
      {I64, R"("5")", "invalid type: string \"5\", expected i64"},
      {I64, "null", "invalid type: null, expected i64"},
      {I64, "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {I64, "123456789012345678901234567890",
       "invalid value: integer `123456789012345678901234567890`, expected i64"},
      {I64, nullptr, "command c missing required key k"},
      {F64, "5", "ok"},
      {F64, "2.5", "ok"},
      {F64, "18446744073709551616", "ok"},
      {F64, R"("5")", "invalid type: string \"5\", expected f64"},
      {F64, "null", "invalid type: null, expected f64"},
      {Bool, "true", "ok"},
      {Bool, "0", "invalid type: integer `0`, expected a boolean"},
      {Bool, R"("true")", "invalid type: string \"true\", expected a boolean"},
      {Bool, "null", "invalid type: null, expected a boolean"},
  };
  for (const Case& c : cases) {
    JDoc v = args(c.json ? std::string("{\"k\":") + c.json + "}" : "{}");
    Args a{"c", v.root()};
    std::string got;
    switch (c.type) {
      case Str:
        got = outcome(a.str("k"));
        break;
      case OptStr:
        got = outcome(a.opt_str("k"));
        break;
      case I64:
        got = outcome(a.i64("k"));
        break;
      case F64:
        got = outcome(a.f64("k"));
        break;
      case Bool:
        got = outcome(a.boolean("k"));
        break;
    }
    EXPECT_EQ(got, c.want == "ok" ? "ok" : invalid("k", "c", c.want))
        << "type " << c.type << " value " << (c.json ? c.json : "(absent)");
  }
}

TEST(ArgTypes, ValuesReadBack) {
  // The integer 5 reads as the f64 5.0, and opt_str gives an empty optional for null rather than
  // an error.
  JDoc v = args(R"({"n":5,"s":"文字\n","f":5,"o":null})");
  Args a{"c", v.root()};
  EXPECT_EQ(*a.i64("n"), 5);
  EXPECT_EQ(*a.str("s"), "文字\n");
  EXPECT_EQ(*a.f64("f"), 5.0);
  EXPECT_FALSE(a.opt_str("o")->has_value());
}

TEST(ArgTypes, StringFoundValueIsEscaped) {
  JDoc v = args(R"({"k":"a\"b\\c\nd\u0001"})");
  Args a{"c", v.root()};
  EXPECT_EQ(a.i64("k").error(),
            "invalid args `k` for command `c`: invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\", "
            "expected i64");
}

// A request is either an object of named fields or an array of fields in order. An array with
// fewer than the two required fields or more than 9 is refused. Cart items follow the same rule
// with four required fields and at most five.
TEST(CheckoutReqForm, ObjectAndPositionalForms) {
  struct Case {
    const char* req;
    std::string want;  // "ok" or the reader error
  } cases[] = {
      {R"({"items":[],"pay_method":"cash"})", "ok"},
      {R"([[],"cash"])", "ok"},
      {R"([[],"cash",null,null,0,0,null,null,6])", "ok"},
      {R"([])", "invalid length 0, expected struct CheckoutReq with 9 elements"},
      {R"([[]])", "invalid length 1, expected struct CheckoutReq with 9 elements"},
      {R"([[],"cash",null,null,0,0,null,null,6,1])",
       "invalid length 10, expected fewer elements in array"},
      {R"({})", "missing field `items`"},
      {R"({"items":[]})", "missing field `pay_method`"},
      {R"({"items":{},"pay_method":"cash"})", "invalid type: map, expected a sequence"},
      {R"({"items":[],"pay_method":"cash","store_id":6.0})",
       "invalid type: floating point `6.0`, expected i64"},
      {R"({"items":[],"pay_method":"cash","discount":null})", "invalid type: null, expected f64"},
      // Keys are visited in byte order: discount before paid, whatever the written order.
      {R"({"paid":"x","discount":"y","items":[],"pay_method":"cash"})",
       "invalid type: string \"y\", expected f64"},
      {R"({"items":[],"pay_method":"cash","extra":{"deep":[1,2]}})", "ok"},
      {R"("cash")", "invalid type: string \"cash\", expected struct CheckoutReq"},
      {R"(5)", "invalid type: integer `5`, expected struct CheckoutReq"},
      {R"({"items":[["g","n",1]],"pay_method":"cash"})",
       "invalid length 3, expected struct CartItem with 5 elements"},
      {R"({"items":[["g","n",1,2,"件",0]],"pay_method":"cash"})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"items":[["g","n",1,2]],"pay_method":"cash"})", "ok"},
      {R"({"items":[{"id":"g","name":"n","price":1}],"pay_method":"cash"})", "missing field `qty`"},
      {R"({"items":[{"id":"g","name":"n","price":1,"qty":1},"x"],"pay_method":"cash"})",
       "invalid type: string \"x\", expected struct CartItem"},
  };
  for (const Case& c : cases) {
    JDoc v = args(c.req);
    EXPECT_EQ(outcome(read_checkout_req(v.root())), c.want == "ok" ? "ok" : "err " + c.want)
        << c.req;
  }
}

TEST(CheckoutReqForm, DefaultsAndDuplicateKeys) {
  // pay_method appears twice, and with sorted last-wins reading the second value is kept. The
  // unknown note field is ignored, and the absent discount, paid, store_id and operator fields
  // take their defaults.
  JDoc v = args(R"({"items":[{"qty":2,"id":"g1","name":"猫砂","price":10,"note":1}],
                    "pay_method":"balance","pay_method":"cash"})");
  auto r = read_checkout_req(v.root());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->pay_method, "cash");  // the value sent last wins
  ASSERT_EQ(r->items.size(), 1u);
  EXPECT_EQ(r->items[0].qty, 2.0);
  EXPECT_FALSE(r->items[0].unit.has_value());
  EXPECT_EQ(r->discount, 0.0);
  EXPECT_EQ(r->paid, 0.0);
  EXPECT_EQ(r->store_id, 0);
  EXPECT_FALSE(r->operator_.has_value());
  // Written back, the item has only its five known fields, with floats and a null unit; note is
  // gone.
  EXPECT_EQ(write_cart_items(r->items),
            R"([{"id":"g1","name":"猫砂","price":10.0,"qty":2.0,"unit":null}])");
}

// Up to 128 nested arrays are accepted and 129 are refused. Numbers that overflow a double,
// invalid UTF-8, surrogates (encoded or escaped), trailing garbage, empty text and trailing commas
// are all refused. Trailing whitespace is accepted.
TEST(JsonParse, LimitsOfTheReader) {
  std::string deep128(128, '['), deep129(129, '[');
  deep128 += std::string(128, ']');
  deep129 += std::string(129, ']');
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {deep128, true},
      {deep129, false},
      {"1e400", false},
      {"-1e400", false},
      {"\"\xff\"", false},
      {"\"\xed\xa0\x80\"", false},  // an encoded surrogate
      {"{\"a\":1} ", true},
      {"{\"a\":1} x", false},
      {"", false},
      {"[1,]", false},
      {"\"\\ud800\"", false},  // a lone surrogate escape is not text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json(c.text, KeyOrder::SortedLastWins).has_value(), c.ok)
        << c.text.substr(0, 20);
  }
}

// In written order the object keeps all three members, duplicate included; read_record then
// refuses the repeated field instead of picking one.
TEST(JsonParse, StoredTextKeepsOrderAndRefusesRepeatedFields) {
  auto v = parse_json(R"({"b":1,"a":2,"b":3})", KeyOrder::AsWritten);
  ASSERT_TRUE(v.has_value());
  ASSERT_EQ(v->root().obj().size(), 3u);
  EXPECT_EQ(v->root().obj()[0].key, "b");
  int64_t b = 0, a = 0;
  const FieldSpec fields[] = {{"a", false, field_i64(a)}, {"b", false, field_i64(b)}};
  auto r = read_record(v->root(), "T", fields);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate field `b`");
}

TEST(JsonParse, TreeHoldsEveryValueInPlace) {
  // 40 keys written from k39 down, k07 twice: more than the few keys sorted without a buffer.
  std::string many = "{", sorted, written;
  // Keys run from k39 down with single digits zero-padded, so byte order matches numeric order.
  // k07 is followed at once by a second k07 holding "last": sorted reading keeps only that one,
  // while written order shows both.
  for (int i = 39; i >= 0; --i) {
    std::string k = (i < 10 ? "k0" : "k") + std::to_string(i);
    many += "\"" + k + "\":" + std::to_string(i) + ",";
    written += k + ":i" + std::to_string(i) + ",";
    if (i == 7) {
      many += "\"k07\":\"last\",";
      written += "k07:\"last\",";
    }
  }
  for (int i = 0; i < 40; ++i) {
    std::string k = (i < 10 ? "k0" : "k") + std::to_string(i);
    sorted += k + ":" + (i == 7 ? std::string("\"last\"") : "i" + std::to_string(i)) + ",";
  }
  // The last member's trailing comma becomes the closing brace.
  many.back() = '}';
  sorted = "{" + sorted.substr(0, sorted.size() - 1) + "}";
  written = "{" + written.substr(0, written.size() - 1) + "}";
  // An empty written expectation means the written-order dump must equal the sorted one, as for
  // inputs with no object. In the second case the sorted tree keeps only the last k at each level,
  // so the nested object reduces to k:i3.
  struct Case {
    std::string text, sorted, written;
  } cases[] = {
      {R"({"b":[1,[2,{"x":"y\n"}],3],"a":{"c":null,"a":true}})",
       "{a:{a:true,c:null},b:[i1,[i2,{x:\"y\n\"}],i3]}",
       "{b:[i1,[i2,{x:\"y\n\"}],i3],a:{c:null,a:true}}"},
      {R"({"k":1,"k":[{"k":2,"k":3}],"j":[],"i":{}})", "{i:{},j:[],k:[{k:i3}]}",
       "{k:i1,k:[{k:i2,k:i3}],j:[],i:{}}"},
      {"[9223372036854775807,9223372036854775808,-9223372036854775808,18446744073709551616,"
       "-123456789012345678901234567890,-1e2,0.5,\"\",false]",
       "[i9223372036854775807,u9223372036854775808,i-9223372036854775808,"
       "n18446744073709551616~1.8446744073709552e+19,"
       "n-123456789012345678901234567890~-1.2345678901234568e+29,f-100.0,f0.5,\"\",false]",
       ""},
      {R"("文字")", "\"文字\"", ""},
      {"[[[]],{}]", "[[[]],{}]", ""},
      {many, sorted, written},
  };
  // Every case is parsed in both key orders, and both parses must succeed.
  for (const Case& c : cases) {
    auto s = parse_json(c.text, KeyOrder::SortedLastWins);
    auto w = parse_json(c.text, KeyOrder::AsWritten);
    ASSERT_TRUE(s && w) << c.text;
    EXPECT_EQ(dump(s->root()), c.sorted) << c.text;
    EXPECT_EQ(dump(w->root()), c.written.empty() ? c.sorted : c.written) << c.text;
  }
}
