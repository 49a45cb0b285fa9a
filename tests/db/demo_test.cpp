/*
 * Checks seed_demo, which fills a new store with demonstration goods and members and records this
 * in the kv flag demo_seeded. A call returns true only when it inserted the set. Once the flag is
 * set, or once goods exist, a call only sets the flag and returns false. Rows deleted or purged
 * afterwards are therefore never put back. The checks go through the same commands the app uses,
 * so the seeded rows must read back cleanly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/demo.h"
#include "support/test_support.h"

using testing::HasSubstr;

namespace {

struct Demo : DbFixture {
  // Seeds with the fixture's clock, which stamps the 12:00:00 updated_at seen in the replies.
  Result<bool> seed() { return seed_demo(db.conn.get(), app.clock); }
  int64_t goods() { return scalar_i64("SELECT COUNT(*) FROM goods"); }
  int64_t members() { return scalar_i64("SELECT COUNT(*) FROM members"); }
  std::optional<std::string> seeded() { return kv_get(db.conn.get(), "demo_seeded"); }
};

TEST_F(Demo, FreshDatabaseIsSeededOnce) {
  EXPECT_EQ(seed(), Result<bool>(true));
  EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM goods WHERE is_demo=1 AND status=1"), 14);
  EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM members WHERE is_demo=1"), 6);
  EXPECT_EQ(seeded(), "1");
  EXPECT_EQ(scalar_text("SELECT group_concat(id) FROM (SELECT id FROM goods ORDER BY rowid)"),
            "g01,g02,g03,g04,g05,g06,g07,g08,g09,g10,g11,g12,g13,g14");
  // g04's cost equals the double product 39.9 × 0.6 exactly, so it is stored unrounded.
  EXPECT_EQ(scalar_f64("SELECT cost FROM goods WHERE id='g04'"), 39.9 * 0.6);
  EXPECT_EQ(scalar_f64("SELECT cost FROM goods WHERE id='g01'"), 100.8);
  EXPECT_EQ(call("search_goods", R"({"kw":"猫条","limit":5})"),
            R"(ok [{"id":"g05","name":"猫条 金枪鱼味 15支","barcode":"6900000000059",)"
            R"("price":29.9,"member_price":26.9,"cost":17.939999999999998,"stock":6.0,"unit":"盒",)"
            R"("category":"宠物食品","spec":"15g × 15","image":null,"status":1,)"
            R"("updated_at":"2024-05-01 12:00:00"}])");
  EXPECT_EQ(call("find_member", R"({"kw":"13800004444"})"),
            R"(ok {"id":"m04","name":"丁某","phone":"13800004444","balance":0.0,"points":0.0,)"
            R"x("level":"普通会员","pets":"球球(布偶/1岁)、糯米(布偶/1岁)",)x"
            R"("updated_at":"2024-05-01 12:00:00"})");
  // g04 heads the low-stock list, which is ordered lowest stock first.
  EXPECT_EQ(call("list_stock", R"({"kw":"","lowOnly":true})").substr(0, 15), R"(ok [{"id":"g04")");
  EXPECT_EQ(
      call("day_stat", "{}"),
      R"(ok {"order_count":0,"total":0.0,"pending_sync":0,"goods_count":14,"member_count":6})");

  exec("DELETE FROM members WHERE id='m06'");
  // With the flag set, the missing member is not restored and the result is false.
  EXPECT_EQ(seed(), Result<bool>(false));
  EXPECT_EQ(members(), 5);
  // Emptied by the download's purge: still settled, never seeded again.
  EXPECT_EQ(call("purge_demo_goods", "{}"), "ok 14");
  EXPECT_EQ(seed(), Result<bool>(false));
  EXPECT_EQ(goods(), 0);
}

TEST_F(Demo, DatabaseWithGoodsIsOnlySettled) {
  exec("INSERT INTO goods(id,name) VALUES('c1','cloud')");
  EXPECT_EQ(seed(), Result<bool>(false));
  EXPECT_EQ(seeded(), "1");
  EXPECT_EQ(goods(), 1);
  EXPECT_EQ(members(), 0);
}

TEST_F(Demo, FailurePartWayKeepsWhatWentInAndTheNextCallSettles) {
  // A member already holding the demo id m03 makes the seed fail on its UNIQUE key part way.
  exec("INSERT INTO members(id,name) VALUES('m03','cloud')");
  auto r = seed();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error(), HasSubstr("UNIQUE")) << r.error();
  EXPECT_EQ(goods(), 14);
  // Rows inserted before the failure stay, and the flag is not set.
  EXPECT_EQ(members(), 3);  // m01, m02 and the cloud's m03
  EXPECT_FALSE(seeded().has_value());
  // The next call finds goods present and only sets the flag.
  EXPECT_EQ(seed(), Result<bool>(false));
  EXPECT_EQ(seeded(), "1");
}

}  // namespace
