/*
 * Checks the sync_goods and sync_members commands, which write downloaded lists into the local
 * tables. Each element may be an object or a positional array. The whole list is checked first and
 * then written as one unit, so a bad element or a failing row leaves the tables as they were.
 * Goods are upserted, and a sent null or an absent field leaves the stored value alone. A member's
 * balance is taken only when the incoming updated_at is not older than the stored one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"

namespace {

using Download = DbFixture;

// Builds a JSON list of n goods with ids, names and prices numbered from first; goods_list(2, 5)
// gives g5/N5/5 and g6/N6/6.
std::string goods_list(int n, int first = 1) {
  std::string s = "[";
  for (int i = first; i < first + n; ++i) {
    if (i > first) s += ',';
    s += R"({"id":"g)" + std::to_string(i) + R"(","name":"N)" + std::to_string(i) +
         R"(","price":)" + std::to_string(i) + "}";
  }
  return s + "]";
}

TEST_F(Download, GoodsAreUpsertedAndCountedAsSent) {
  exec(
      "INSERT INTO goods(id,name,pinyin,stock,is_demo) VALUES('keep','K','kk',7,0),"
      "('g1','old','py',3,1)");
  // The reply counts the elements sent: the repeated g1 makes it 3 though only two ids are
  // written.
  EXPECT_EQ(call("sync_goods", R"({"list":[]})"), "ok 0");
  EXPECT_EQ(call("sync_goods", R"({"list":[
      {"id":"g1","name":"A","stock":10,"unit":null},
      ["g2","B",null,1,1,1,1,""],
      {"id":"g1","name":"A2","stock":12,"category":"c","status":0}]})"),
            "ok 3");
  // The later g1 element wins. The unit sent as null and the pinyin not sent keep their stored
  // values, and is_demo stays 1.
  EXPECT_EQ(scalar_text("SELECT name||'|'||stock||'|'||unit||'|'||category||'|'||status||'|'||"
                        "pinyin||'|'||is_demo FROM goods WHERE id='g1'"),
            "A2|12.0|件|c|0|py|1");
  // The array element gives g2 the empty text from its last item as unit, no pinyin, and is_demo
  // 0.
  EXPECT_EQ(
      scalar_text("SELECT quote(unit)||quote(is_demo)||quote(pinyin) FROM goods WHERE id='g2'"),
      "''0NULL");
  // A row not named in the list is untouched.
  EXPECT_EQ(scalar_text("SELECT name||stock||pinyin FROM goods WHERE id='keep'"), "K7.0kk");
  // A demonstration row updated by a download is still removed by the purge.
  EXPECT_EQ(call("purge_demo_goods", "{}"), "ok 1");
  EXPECT_EQ(call("purge_demo_goods", "{}"), "ok 0");
  EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM goods"), 2);
}

TEST_F(Download, BadElementsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* err;
  } cases[] = {
      {"sync_goods", "{}",
       "invalid args `list` for command `sync_goods`: command sync_goods missing required key "
       "list"},
      {"sync_goods", R"({"list":{}})",
       "invalid args `list` for command `sync_goods`: invalid type: map, expected a sequence"},
      {"sync_goods", R"({"list":[{"id":"ok","name":"A"},{"id":"g2"}]})",
       "invalid args `list` for command `sync_goods`: missing field `name`"},
      {"sync_members", R"({"list":[{"id":"m1"},{"name":"B"}]})",
       "invalid args `list` for command `sync_members`: missing field `id`"},
      {"sync_members", R"({"list":[["m1",null,null,"5"]]})",
       "invalid args `list` for command `sync_members`: invalid type: string \"5\", expected f64"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.cmd, c.args), std::string("err ") + c.err);
  // Even the cases whose first element is valid wrote nothing, so every element is checked before
  // any insert.
  EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM goods") + scalar_i64("SELECT COUNT(*) FROM members"),
            0);
}

TEST_F(Download, FailureAtThe500thElementLeavesTheTableAsItWas) {
  ASSERT_EQ(call("sync_goods", "{\"list\":" + goods_list(10) + "}"), "ok 10");
  std::string before = scalar_text("SELECT group_concat(id||name||price) FROM goods");
  // The temporary trigger aborts only the insert of the new id g500.
  exec(
      "CREATE TEMP TRIGGER boom BEFORE INSERT ON goods WHEN NEW.id='g500' "
      "BEGIN SELECT RAISE(ABORT,'disk on fire'); END");
  // The list runs from g5 to g1004, so it also updates g5 to g10 and reaches g500 as its 496th
  // element. The abort must undo those updates too, which the before-and-after text comparison
  // shows.
  EXPECT_EQ(call("sync_goods", "{\"list\":" + goods_list(1000, 5) + "}"), "err disk on fire");
  EXPECT_EQ(scalar_text("SELECT group_concat(id||name||price) FROM goods"), before);
  EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM goods"), 10);
  // The connection is usable again: no transaction was left open.
  EXPECT_EQ(call("sync_goods", "{\"list\":" + goods_list(3, 600) + "}"), "ok 3");
}

TEST_F(Download, MemberBalanceFollowsTheUpdateTime) {
  // Each case starts from m1 with balance 10 and a stored updated_at, then sends balance 99. The
  // balance is taken when the incoming time is equal or later as text, and kept when either side
  // is NULL. The comparison goes by bytes: 2024/5/10 sorts before 2024/5/9, and 2024-05-09 before
  // 2024/5/9 since '-' is below '/'.
  struct Case {
    const char* stored;    // SQL literal
    const char* incoming;  // JSON value
    double balance;        // 10 stored, 99 incoming
  } cases[] = {
      {"'2024-05-01 10:00:00'", R"("2024-05-01 10:00:01")", 99},
      {"'2024-05-01 10:00:00'", R"("2024-05-01 10:00:00")", 99},
      {"'2024-05-01 10:00:00'", R"("2024-05-01 09:59:59")", 10},
      {"'2024-05-01 10:00:00'", "null", 10},
      {"NULL", R"("2024-05-01 10:00:00")", 10},
      {"NULL", "null", 10},
      {"'2024/5/9 08:00:00'", R"("2024/5/10 08:00:00")", 10},  // bytes, not dates
      {"'2024-05-09 08:00:00'", R"("2024/5/9 08:00:00")", 99},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM members");
    exec((std::string("INSERT INTO members(id,name,balance,points,updated_at,is_demo) VALUES"
                      "('m1','old',10,1,") +
          c.stored + ",1)")
             .c_str());
    std::string list = std::string(R"({"list":[{"id":"m1","name":"new","balance":99,"points":5,)") +
                       R"("updated_at":)" + c.incoming + "}]}";
    ASSERT_EQ(call("sync_members", list), "ok 1");
    EXPECT_EQ(scalar_f64("SELECT balance FROM members"), c.balance)
        << c.stored << " " << c.incoming;
    // Every other field is replaced whatever the times. Name and points take the sent values,
    // updated_at takes the sent text or NULL, and is_demo keeps its stored 1.
    EXPECT_EQ(
        scalar_text("SELECT name||points||is_demo||'|'||quote(updated_at) FROM members"),
        std::string("new5.01|") +
            (std::string(c.incoming) == "null"
                 ? "NULL"
                 : "'" + std::string(c.incoming).substr(1, std::strlen(c.incoming) - 2) + "'"));
  }
  // A member new to the store takes what is sent, whatever it is.
  EXPECT_EQ(call("sync_members", R"({"list":[{"id":"m2","balance":-3},{"id":"m2","balance":7}]})"),
            "ok 2");
  // The first element inserts -3. The second meets a NULL stored time and a NULL incoming time, so
  // the balance stays.
  EXPECT_EQ(scalar_f64("SELECT balance FROM members WHERE id='m2'"), -3);  // second: both NULL
  // A member inserted by a download is not marked as demonstration data.
  EXPECT_EQ(scalar_i64("SELECT is_demo FROM members WHERE id='m2'"), 0);
}

}  // namespace
