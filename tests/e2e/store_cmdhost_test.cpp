/*
 * Runs the command host twice on one temporary guest folder and checks the replies of the lookup,
 * stock, checkout, order, sync and store commands against the demo data seeded at the first start.
 * The replies helper keeps only the lines tagged ok or err, so reply N answers command line N. The
 * second run depends on the first: it marks that run's sale as synced and confirms that seeding is
 * not repeated.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// Start-up may print log lines; only lines starting with a reply tag at position 0 are kept.
std::vector<std::string> replies(const std::string& dir, const std::string& input) {
  std::vector<std::string> out;
  for (auto& l : run_cmdhost(dir, input))
    if (l.rfind("ok ", 0) == 0 || l.rfind("err ", 0) == 0) out.push_back(l);
  return out;
}

TEST(CommandHost, GuestDatabaseLookupsDownloadAndUploadBookkeeping) {
  TempDir dir;
  auto r = replies(dir.path.string(),
                   "sync_state\t{}\n"
                   "find_member\t{\"kw\":\"乙某\"}\n"
                   "list_stock\t{\"kw\":\"\",\"lowOnly\":true}\n"
                   "checkout\t{\"req\":{\"items\":[{\"id\":\"g04\",\"name\":\"x\",\"price\":39.9,"
                   "\"qty\":1}],\"pay_method\":\"cash\"}}\n"
                   "list_orders\t{\"limit\":200,\"onlyPending\":true}\n"
                   "purge_demo_goods\t{}\n"
                   "sync_goods\t{\"list\":[{\"id\":\"c1\",\"name\":\"云商品\",\"stock\":2}]}\n"
                   "sync_members\t{\"list\":[[\"c9\",\"云会员\"]]}\n"
                   "mark_sync_time\t{\"what\":\"goods\"}\n"
                   "set_store\t{\"name\":\"北店\"}\n"
                   "day_stat\t{}\n"
                   "list_members\t{\"kw\":\"云\"}\n"
                   "search_goods\t{\"kw\":\"云商品\",\"limit\":500}\n");
  ASSERT_EQ(r.size(), 13u);
  // A fresh guest has 14 demo goods and 6 demo members, no pending or failed orders, and a null
  // goods sync time.
  EXPECT_TRUE(r[0].starts_with(R"(ok {"goods_count":14,"member_count":6,"demo_goods":14,)"
                               R"("pending":0,"failed":0,"last_goods_at":null,)"))
      << r[0];
  EXPECT_TRUE(r[1].starts_with(R"(ok {"id":"m02","name":"乙某","phone":"13800002222",)")) << r[1];
  EXPECT_TRUE(r[2].starts_with(R"(ok [{"id":"g04","name":"冻干鸡肉粒 100g")")) << r[2];
  EXPECT_THAT(r[2], Not(HasSubstr("g05")));  // stock 6 is not low
  ASSERT_TRUE(r[3].starts_with("ok ")) << r[3];
  // 13 is the length of "client_no":" including the value's opening quote, so at points at the
  // order number's first character and the substr runs up to its closing quote.
  size_t at = r[3].find("\"client_no\":\"") + 13;
  std::string no = r[3].substr(at, r[3].find('"', at) - at);
  EXPECT_TRUE(r[4].starts_with(R"(ok [{"id":1,"client_no":")" + no)) << r[4];
  // purge_demo_goods answers with the number of rows removed, all 14. Each sync answers with the
  // rows written, one each. sync_members takes its member as a positional array.
  EXPECT_EQ(r[5], "ok 14");
  EXPECT_EQ(r[6], "ok 1");
  EXPECT_EQ(r[7], "ok 1");
  EXPECT_EQ(r[8], "ok null");
  EXPECT_EQ(r[9], "ok null");
  // After the purge and the goods sync only c1 remains among the goods. Members rise from 6 to 7
  // because the sync added c9 without removing demo members. The one sale still counts as pending
  // sync.
  EXPECT_TRUE(r[10].starts_with(R"(ok {"order_count":1,"total":39.9,"pending_sync":1,)"
                                R"("goods_count":1,"member_count":7})"))
      << r[10];
  // Fields the sync did not send come back null, while balance and points read 0.0.
  EXPECT_EQ(r[11], R"(ok [{"id":"c9","name":"云会员","phone":null,"balance":0.0,"points":0.0,)"
                   R"("level":null,"pets":null,"updated_at":null}])");
  EXPECT_TRUE(r[12].starts_with(R"(ok [{"id":"c1","name":"云商品","barcode":null,)")) << r[12];

  // A second start on the same guest database seeds nothing again.
  auto again =
      replies(dir.path.string(), "mark_synced\t{\"clientNo\":\"" + no +
                                     "\",\"ok\":true,\"err\":null}\n" + "sync_state\t{}\n");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0], "ok null");
  EXPECT_TRUE(again[1].starts_with(R"(ok {"goods_count":1,"member_count":7,"demo_goods":0,)"
                                   R"("pending":0,"failed":0,"last_goods_at":")"))
      << again[1];
  EXPECT_THAT(again[1], HasSubstr(R"("store_name":"北店"})"));
}

}  // namespace
