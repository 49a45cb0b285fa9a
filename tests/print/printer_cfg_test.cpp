/*
 * Tests storing and reading the printer settings through the commands and straight from the
 * key-value table. Settings are accepted as an object or a positional array, stored as written
 * JSON, and read back leniently, while text that cannot be parsed falls back to the full defaults.
 */
#include "print/printer_cfg.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// The full defaults, with a store name and footer, apply when no setting is stored or the stored
// text cannot be read; the key defaults leave those strings empty and fill fields missing from
// supplied settings.
constexpr const char* kFullDefaults =
    R"({"kind":"port","target":"","width":32,"store_name":"琉泽","store_phone":"",)"
    R"("footer":"谢谢惠顾，欢迎下次光临","copies":1,"auto_print":true})";
constexpr const char* kKeyDefaults =
    R"({"kind":"port","target":"","width":32,"store_name":"","store_phone":"","footer":"",)"
    R"("copies":1,"auto_print":true})";

struct PrinterCfgTest : DbFixture {
  // Writes raw text to the table, bypassing the command's parsing, so unreadable values can be
  // planted.
  void store(const char* text) { ASSERT_TRUE(kv_set(db.conn.get(), "printer_cfg", text)); }
};

TEST_F(PrinterCfgTest, FreshDatabaseAnswersTheFullDefaults) {
  EXPECT_EQ(call("get_printer", "{}"), std::string("ok ") + kFullDefaults);
}

TEST_F(PrinterCfgTest, SetThenGetRoundTrips) {
  // An empty object stores the key defaults, not the full ones.
  EXPECT_EQ(call("set_printer", R"({"cfg":{}})"), "ok null");
  EXPECT_EQ(call("get_printer", "{}"), std::string("ok ") + kKeyDefaults);

  const std::string cfg =
      R"({"kind":"network","target":"10.0.0.9:9100","width":48,"store_name":"店","store_phone":"123",)"
      R"("footer":"bye","copies":7,"auto_print":false})";
  EXPECT_EQ(call("set_printer", R"({"cfg":)" + cfg + "}"), "ok null");
  EXPECT_EQ(scalar_text("SELECT v FROM kv WHERE k='printer_cfg'"), cfg);
  EXPECT_EQ(call("get_printer", "{}"), "ok " + cfg);

  // Positional form; nothing is checked or normalised.
  EXPECT_EQ(call("set_printer", R"({"cfg":["network","h:1"]})"), "ok null");
  EXPECT_EQ(call("get_printer", "{}"),
            R"(ok {"kind":"network","target":"h:1","width":32,"store_name":"","store_phone":"",)"
            R"("footer":"","copies":1,"auto_print":true})");
  // Values are stored without validation, so a negative width reads back as -3.
  EXPECT_EQ(
      call("set_printer", R"({"cfg":{"kind":" network","target":"  ","width":-3,"copies":0}})"),
      "ok null");
  EXPECT_EQ(load_printer_cfg(db.conn.get()).width, -3);
}

// Each rejected argument leaves the earlier stored width of 48 in place.
TEST_F(PrinterCfgTest, BadArgumentIsRejectedAndStoredValueKept) {
  ASSERT_EQ(call("set_printer", R"({"cfg":{"width":48}})"), "ok null");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {R"({"cfg":{"width":32.0}})",
       "invalid args `cfg` for command `set_printer`: invalid type: floating point `32.0`, "
       "expected i64"},
      {R"({"cfg":["a","b",1,"c","d","e",1,true,9]})",
       "invalid args `cfg` for command `set_printer`: invalid length 9, expected fewer elements in "
       "array"},
      {R"({"cfg":{"target":null}})",
       "invalid args `cfg` for command `set_printer`: invalid type: null, expected a string"},
      {R"({"cfg":"port"})",
       "invalid args `cfg` for command `set_printer`: invalid type: string \"port\", expected "
       "struct PrinterCfg"},
      {R"({})",
       "invalid args `cfg` for command `set_printer`: command set_printer missing required key "
       "cfg"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("set_printer", c.args), std::string("err ") + c.err);
  EXPECT_EQ(load_printer_cfg(db.conn.get()).width, 48);
}

TEST_F(PrinterCfgTest, StoredTextThatDoesNotReadGivesTheFullDefaults) {
  // Duplicate keys, a null or float where a string or integer is expected, trailing text, nine
  // array items, a bare string, empty or cut-off text, an integer for a flag and a leading
  // byte-order mark all fall back.
  const char* unreadable[] = {
      R"({"width":40,"width":40})",
      R"({"target":null})",
      R"({"width":32.0})",
      R"({"width":40} x)",
      R"([1,2,3,4,5,6,7,8,9])",
      "\"port\"",
      "",
      "{",
      R"({"auto_print":1})",
      "\xEF\xBB\xBF{\"width\":40}",
  };
  for (const char* text : unreadable) {
    store(text);
    EXPECT_EQ(write_printer_cfg(load_printer_cfg(db.conn.get())), kFullDefaults) << text;
  }
  // Unknown keys, even nested, and surrounding whitespace are tolerated, names match with case,
  // and missing fields take the key defaults, so the store name is empty.
  const struct {
    const char* text;
    int64_t width;
  } readable[] = {
      {R"({"width":40,"note":{"a":[1,{"b":null}]}})", 40},
      {" {\"width\":41}\r\n\t ", 41},
      {R"([])", 32},
      {R"(["port","/dev/x",42])", 42},
      {R"({"Width":50,"width":43})", 43},
  };
  for (const auto& r : readable) {
    store(r.text);
    PrinterCfg c = load_printer_cfg(db.conn.get());
    EXPECT_EQ(c.width, r.width) << r.text;
    EXPECT_EQ(c.store_name, "") << r.text;
  }
}

// Each of the eight field names maps to its position, and anything else, including other case or
// trailing space, gives 8.
TEST(PrinterCfgFields, MatchIsExact) {
  const std::pair<const char*, size_t> cases[] = {
      {"kind", 0},        {"target", 1}, {"width", 2},  {"store_name", 3},
      {"store_phone", 4}, {"footer", 5}, {"copies", 6}, {"auto_print", 7},
      {"Kind", 8},        {"", 8},       {"kind ", 8},
  };
  for (auto [key, index] : cases) EXPECT_EQ(match_printer_cfg_field(key), index) << key;
}

}  // namespace
