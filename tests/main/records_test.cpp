/*
 * Checks the record readers against JSON text. Each case parses a document and reads it as a goods
 * or member record. It then writes the record back out, or reports the reader's error, so one
 * string covers both the filled-in defaults and the exact message. A record may arrive as an
 * object keyed by field name or as a positional array. Optional fields take defaults, while id
 * (and name, for goods) are required. Key order matters: the helper parses in a sorted, last-wins
 * mode, while the stored-text test keeps written order, where a repeated known key is refused.
 */
#include <gtest/gtest.h>

#include "json/json_value.h"
#include "main/record_json.h"

namespace {

// Parses in the sorted, last-wins mode, so a key given twice keeps its later value. On a parse
// failure the test is marked failed, but an empty document is returned so the caller can still go
// on.
JDoc tree(std::string_view text) {
  auto v = parse_json(text, KeyOrder::SortedLastWins);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : JDoc{};
}

// Folds a read into one comparable string: the written record on success, or "err " and the
// reader's message. A case's expected text can then name either outcome.
std::string goods_text(std::string_view json) {
  auto g = read_goods(tree(json).root());
  if (!g) return "err " + g.error();
  std::string out;
  write_goods(out, *g);
  return out;
}

// Same folding as goods_text, for member records.
std::string member_text(std::string_view json) {
  auto m = read_member(tree(json).root());
  if (!m) return "err " + m.error();
  std::string out;
  write_member(out, *m);
  return out;
}

// The written form of a goods record with only id and name set: every number 0.0, status 1 and
// every other text field null. Both the object form and the two-entry array form must give exactly
// this.
const char* kBareGoods =
    R"({"id":"g1","name":"A","barcode":null,"price":0.0,"member_price":0.0,"cost":0.0,)"
    R"("stock":0.0,"unit":null,"category":null,"spec":null,"image":null,"status":1,)"
    R"("updated_at":null})";

TEST(Records, GoodsReadsBothFormsWithDefaults) {
  // The cases cover unknown keys, even nested ones, being skipped, and a repeated key keeping its
  // last value. A 12-entry array fills fields in order, with integers widened (1 gives 1.0, -2
  // gives -2.0). Errors are expected for a missing required field, arrays shorter than 2 or longer
  // than 13 entries, and wrong types, including 1.0 for the integer status and null for a price.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {R"({"id":"g1","name":"A"})", kBareGoods},
      {R"(["g1","A"])", kBareGoods},
      {R"({"id":"g1","name":"A","price":5,"note":{"x":[1]}})",
       R"({"id":"g1","name":"A","barcode":null,"price":5.0,"member_price":0.0,"cost":0.0,)"
       R"("stock":0.0,"unit":null,"category":null,"spec":null,"image":null,"status":1,)"
       R"("updated_at":null})"},
      {R"({"id":"g1","name":"A","price":1,"price":2,"unit":null,"status":0})",
       R"({"id":"g1","name":"A","barcode":null,"price":2.0,"member_price":0.0,"cost":0.0,)"
       R"("stock":0.0,"unit":null,"category":null,"spec":null,"image":null,"status":0,)"
       R"("updated_at":null})"},
      {R"(["g1","A","690",1.5,1,0.9,-2,"袋","食品","1kg","a.png",1])",
       R"({"id":"g1","name":"A","barcode":"690","price":1.5,"member_price":1.0,"cost":0.9,)"
       R"("stock":-2.0,"unit":"袋","category":"食品","spec":"1kg","image":"a.png","status":1,)"
       R"("updated_at":null})"},
      {R"({"name":"A"})", "err missing field `id`"},
      {R"({})", "err missing field `id`"},
      {R"({"id":"g1"})", "err missing field `name`"},
      {R"(["g1"])", "err invalid length 1, expected struct Goods with 13 elements"},
      {R"([])", "err invalid length 0, expected struct Goods with 13 elements"},
      {R"(["g1","A",null,0,0,0,0,null,null,null,null,1,null,"x"])",
       "err invalid length 14, expected fewer elements in array"},
      {R"({"id":"g1","name":"A","status":1.0})",
       "err invalid type: floating point `1.0`, expected i64"},
      {R"({"id":"g1","name":"A","price":"5"})", "err invalid type: string \"5\", expected f64"},
      {R"({"id":"g1","name":"A","price":null})", "err invalid type: null, expected f64"},
      {R"({"id":"g1","name":"A","unit":5})", "err invalid type: integer `5`, expected a string"},
      {R"("g1")", "err invalid type: string \"g1\", expected struct Goods"},
  };
  for (const Case& c : cases) EXPECT_EQ(goods_text(c.in), c.out) << c.in;

  // Many keys: the value sent last still wins.
  std::string many = R"({"price":1,)";
  // Puts 40 unrelated keys, k40 down to k1 and so out of sorted order, between the first price and
  // its later copies. This checks that last-wins still holds when the copies are far apart.
  for (int i = 40; i > 0; --i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += R"("id":"g1","price":2,"name":"A","price":3})";
  std::string want = kBareGoods;
  // 11 is the length of "price":0.0, so only that field of the bare record changes, to the final
  // value 3.0.
  want.replace(want.find(R"("price":0.0)"), 11, R"("price":3.0)");
  EXPECT_EQ(goods_text(many), want);
}

TEST(Records, MemberReadsBothFormsWithDefaults) {
  const std::string bare =
      R"({"id":"m1","name":null,"phone":null,"balance":0.0,"points":0.0,"level":null,)"
      R"("pets":null,"updated_at":null})";
  // A member needs only id. Name, phone, level, pets and updated_at default to null and the two
  // numbers to 0.0. The array form takes at most 8 entries, and an integer points value such as 3
  // is written as 3.0.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {R"({"id":"m1"})", bare},
      {R"(["m1"])", bare},
      {R"(["m1",null,"138",12.5,3,"金卡","咪咪","2024-05-01 10:00:00"])",
       R"({"id":"m1","name":null,"phone":"138","balance":12.5,"points":3.0,"level":"金卡",)"
       R"("pets":"咪咪","updated_at":"2024-05-01 10:00:00"})"},
      {R"({"name":"B"})", "err missing field `id`"},
      {R"([])", "err invalid length 0, expected struct Member with 8 elements"},
      {R"(["m1",null,null,0,0,null,null,null,null])",
       "err invalid length 9, expected fewer elements in array"},
      {R"({"id":"m1","balance":"1"})", "err invalid type: string \"1\", expected f64"},
      {R"(true)", "err invalid type: boolean `true`, expected struct Member"},
  };
  for (const Case& c : cases) EXPECT_EQ(member_text(c.in), c.out) << c.in;
  // A single member object is not accepted where a list is expected; the reader reports the shape
  // mismatch instead of wrapping the object.
  auto list = read_member_list(tree(R"({"id":"m1"})").root());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "invalid type: map, expected a sequence");
}

// Stored texts are read straight from the text: keys in written order, a repeated key refused,
// nothing but blanks after the value, nesting at most 128 deep.
TEST(Records, StoredTextRules) {
  // Builds an object whose x value is depth-1 nested empty arrays. With the outer object that
  // makes depth levels in all, so nest(128) sits at the limit and nest(129) is one past it.
  auto nest = [](int depth) {
    return R"({"id":"m1","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // In written order the first bad field met is the one reported: balance in the first case and
  // points in the second, though both hold the same two faults.
  struct Case {
    std::string text;
    std::string result;
  } cases[] = {
      {R"({"id":"m1","balance":"x","points":"y"})", "invalid type: string \"x\", expected f64"},
      {R"({"points":"y","id":"m1","balance":"x"})", "invalid type: string \"y\", expected f64"},
      {R"({"id":"m1","name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"id":"m1","x":1,"x":2})", "ok"},  // unknown keys are skipped, repeated or not
      {"{\"id\":\"m1\"} \t\r\n", "ok"},
      {R"({"id":"m1"} x)", "parse"},
      {R"({"id":"m1"}{})", "parse"},
      {nest(128), "ok"},
      {nest(129), "parse"},
  };
  for (const Case& c : cases) {
    // AsWritten keeps keys in the order given, unlike the tree helper, so the reader sees a
    // repeated known key and refuses it. Any parse failure is folded into the single word parse.
    auto v = parse_json(c.text, KeyOrder::AsWritten);
    std::string got;
    if (!v) {
      got = "parse";
    } else {
      auto m = read_member(v->root());
      got = m ? "ok" : m.error();
    }
    EXPECT_EQ(got, c.result) << c.text.substr(0, 60);
  }
}

}  // namespace
