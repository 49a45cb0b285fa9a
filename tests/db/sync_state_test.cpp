/*
 * Checks how mark_synced records one upload result on an order, and what sync_state reports:
 * counts, sync times, the device number and the store name. It also covers the mark_sync_time,
 * set_store and device_no commands. Each case puts one order in a chosen state through order() and
 * applies one result. It then reads back the row through row() and the pending and failed counts
 * through counts().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

using testing::HasSubstr;

namespace {

struct SyncBook : DbFixture {
  // One order in a given upload state: synced, sync_error and synced_at as SQL literals.
  void order(const char* synced, const char* error, const char* at) {
    // Deletes first so each case sees exactly one order; the arguments are SQL literals such as
    // NULL or 'timeout'.
    exec((std::string("DELETE FROM local_orders; INSERT INTO local_orders(client_no,items_json,"
                      "pay_method,created_at,synced,sync_error,synced_at) VALUES('n1','[]','cash',"
                      "'2024-05-01 09:00:00',") +
          synced + "," + error + "," + at + ")")
             .c_str());
  }
  std::string row() {
    // Renders the state as synced|sync_error|synced_at, e.g. 1|NULL|'2024-05-01 12:00:00'.
    return scalar_text(
        "SELECT synced||'|'||quote(sync_error)||'|'||quote(synced_at) FROM local_orders");
  }
  std::string counts() {
    std::string s = call("sync_state", "{}");
    // Cuts the reply from "pending": to just before ,"last_goods_at", giving e.g.
    // "pending":0,"failed":1.
    size_t p = s.find("\"pending\":"), e = s.find(",\"last_goods_at\"");
    return s.substr(p, e - p);
  }
};

// A pending order has synced 0 and no sync_error; a failed one has synced 0 with an error. Success
// sets synced, clears the error and stamps synced_at from the clock. Failure stores err as sent,
// the empty text included, or a fixed default text when err is null or absent. An uploaded order
// keeps synced and synced_at on failure and only gains the error. An unknown clientNo changes
// nothing yet still replies ok null.
TEST_F(SyncBook, UploadOutcomeOnEachState) {
  struct Case {
    const char* synced;
    const char* error;
    const char* at;
    const char* args;
    const char* row;
    const char* counts;
  } cases[] = {
      // pending
      {"0", "NULL", "NULL", R"({"clientNo":"n1","ok":true,"err":null})",
       "1|NULL|'2024-05-01 12:00:00'", R"("pending":0,"failed":0)"},
      {"0", "NULL", "NULL", R"({"clientNo":"n1","ok":false,"err":"HTTP 500"})", "0|'HTTP 500'|NULL",
       R"("pending":0,"failed":1)"},
      {"0", "NULL", "NULL", R"({"clientNo":"n1","ok":false,"err":null})", "0|'未知错误'|NULL",
       R"("pending":0,"failed":1)"},
      {"0", "NULL", "NULL", R"({"clientNo":"n1","ok":false})", "0|'未知错误'|NULL",
       R"("pending":0,"failed":1)"},
      {"0", "NULL", "NULL", R"({"clientNo":"n1","ok":false,"err":""})", "0|''|NULL",
       R"("pending":0,"failed":1)"},
      // failed
      {"0", "'timeout'", "NULL", R"({"clientNo":"n1","ok":true})", "1|NULL|'2024-05-01 12:00:00'",
       R"("pending":0,"failed":0)"},
      {"0", "'timeout'", "NULL", R"({"clientNo":"n1","ok":false,"err":"again"})", "0|'again'|NULL",
       R"("pending":0,"failed":1)"},
      // uploaded
      {"1", "NULL", "'2024-04-30 08:00:00'", R"({"clientNo":"n1","ok":true})",
       "1|NULL|'2024-05-01 12:00:00'", R"("pending":0,"failed":0)"},
      {"1", "NULL", "'2024-04-30 08:00:00'", R"({"clientNo":"n1","ok":false,"err":"dup"})",
       "1|'dup'|'2024-04-30 08:00:00'", R"("pending":0,"failed":0)"},
      // no such order
      {"0", "NULL", "NULL", R"({"clientNo":"n2","ok":true})", "0|NULL|NULL",
       R"("pending":1,"failed":0)"},
  };
  for (const Case& c : cases) {
    order(c.synced, c.error, c.at);
    EXPECT_EQ(call("mark_synced", c.args), "ok null") << c.args;
    EXPECT_EQ(row(), c.row) << c.synced << c.error << " " << c.args;
    EXPECT_EQ(counts(), c.counts) << c.synced << c.error << " " << c.args;
  }
  // Arguments are typed strictly: an integer is not taken as a boolean, and clientNo is required.
  EXPECT_EQ(call("mark_synced", R"({"clientNo":"n1","ok":1})"),
            "err invalid args `ok` for command `mark_synced`: invalid type: integer `1`, expected "
            "a boolean");
  EXPECT_EQ(call("mark_synced", R"({"ok":true})"),
            "err invalid args `clientNo` for command `mark_synced`: command mark_synced missing "
            "required key clientNo");
}

TEST_F(SyncBook, StampsStoreNameAndState) {
  // With nothing stored, sync_state shows a placeholder device number and a default store name,
  // without writing either to kv.
  EXPECT_EQ(call("sync_state", "{}"),
            R"(ok {"goods_count":0,"member_count":0,"demo_goods":0,"pending":0,"failed":0,)"
            R"("last_goods_at":null,"last_members_at":null,"device_no":"ZQV-000000",)"
            R"("store_name":"琉泽旗舰店"})");
  EXPECT_FALSE(kv_get(db.conn.get(), "device_no").has_value());  // never made here

  app.clock = fixed_clock(kNoonMay1 + 59000);  // 12:00:59
  // mark_sync_time stores the minute only, so 12:00:59 shows as 12:00.
  EXPECT_EQ(call("mark_sync_time", R"({"what":"goods"})"), "ok null");
  app.clock = fixed_clock(kNoonMay1 + 61000);  // 12:01:01
  // Neither "Goods" nor an empty what moves the goods stamp, which stays at 12:00; "members"
  // stamps 12:01.
  for (const char* what : {"Goods", "", "members"})
    EXPECT_EQ(call("mark_sync_time", std::string(R"({"what":")") + what + "\"}"), "ok null");
  // A name of spaces is stored and shown as given.
  EXPECT_EQ(call("set_store", R"({"name":"  "})"), "ok null");
  // The device_no command makes and stores the number that sync_state then shows.
  EXPECT_EQ(call("device_no", "{}").substr(0, 8), "ok \"ZQV-");
  // goods_count counts only the status 1 goods a and c, while demo_goods counts every is_demo row,
  // inactive b included.
  exec("INSERT INTO goods(id,name,status,is_demo) VALUES('a','A',1,1),('b','B',0,1),('c','C',1,0)");
  exec("INSERT INTO members(id) VALUES('m1'),('m2')");
  std::string dev = *kv_get(db.conn.get(), "device_no");
  EXPECT_EQ(call("sync_state", "{}"),
            R"(ok {"goods_count":2,"member_count":2,"demo_goods":2,"pending":0,"failed":0,)"
            R"("last_goods_at":"2024-05-01 12:00","last_members_at":"2024-05-01 12:01",)"
            R"("device_no":")" +
                dev + R"(","store_name":"  "})");
  // Stored bytes that are not UTF-8 read as no setting at all.
  exec("UPDATE kv SET v=CAST(X'FF41' AS TEXT) WHERE k='store_name'");
  // The unreadable stored name falls back to the default.
  EXPECT_THAT(call("sync_state", "{}"), HasSubstr(R"("store_name":"琉泽旗舰店"})"));
  // A null name is refused rather than clearing the setting.
  EXPECT_EQ(call("set_store", R"({"name":null})"),
            "err invalid args `name` for command `set_store`: invalid type: null, expected a "
            "string");
}

}  // namespace
