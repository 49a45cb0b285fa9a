#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(CommandHost, SaleEndToEnd) {
  TempDir dir;
  auto lines =
      run_cmdhost(dir.path.string(),
                  "checkout\t{\"req\":{\"items\":[{\"id\":\"g01\",\"name\":\"x\",\"price\":10,"
                  "\"qty\":2}],\"pay_method\":\"cash\"}}\n"
                  "device_no\t{}\n"
                  "app_info\t{}\n"
                  "checkout\t{\"req\":{\"items\":[],\"pay_method\":5}}\n"
                  "nonsense\n"
                  "checkout\t{not json\n"
                  "no_such\t{}\n");
  // Start-up may print log lines first; the replies are the lines that start with ok/err.
  std::vector<std::string> replies;
  for (auto& l : lines)
    if (l.rfind("ok ", 0) == 0 || l.rfind("err ", 0) == 0) replies.push_back(l);
  ASSERT_EQ(replies.size(), 7u);
  EXPECT_EQ(replies[0].rfind(R"(ok {"id":1,"client_no":"ZQV-)", 0), 0u) << replies[0];
  EXPECT_NE(
      replies[0].find(
          R"("items_json":"[{\"id\":\"g01\",\"name\":\"x\",\"price\":10.0,\"qty\":2.0,\"unit\":null}]","item_count":1,"total":20.0,"discount":0.0,"payable":20.0,"paid":20.0,"pay_method":"cash")"),
      std::string::npos)
      << replies[0];
  std::string dev = replies[1].substr(3);
  EXPECT_EQ(dev.size(), std::string("\"ZQV-123456\"").size()) << dev;
  EXPECT_NE(replies[0].find("\"client_no\":" + dev.substr(0, dev.size() - 1) + "-000001-"),
            std::string::npos);
  EXPECT_NE(replies[2].find("\"version\":\"2.0.15\""), std::string::npos);
  EXPECT_EQ(
      replies[3],
      R"(err "invalid args `req` for command `checkout`: invalid type: integer `5`, expected a string")");
  EXPECT_EQ(replies[4].rfind("err \"malformed line", 0), 0u);
  EXPECT_EQ(replies[5].rfind("err \"invalid args for command `checkout`: ", 0), 0u) << replies[5];
  EXPECT_EQ(replies[6], R"(err "Command no_such not found")");
}
