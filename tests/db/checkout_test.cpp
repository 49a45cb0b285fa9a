/*
 * Tests the checkout command through the command dispatcher against a fixture database. The cases
 * cover a stored and replied order, the derived amounts, member balance payment and its log,
 * rejections that change nothing, rollback of a failed commit, refusal under a poisoned lock, and
 * exact matching of command names. Each test starts from goods g01 and g02 and members m1 to m3
 * under a fixed clock, so order numbers, times and the device number are predictable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct Checkout : DbFixture {
  void SetUp() override {
    DbFixture::SetUp();
    app.clock = fixed_clock(kNoonMay1 + 4213);  // device number ZQV-004213
    // m2 has 25.49, one cent short of the 25.5 cart, for the insufficient-balance case. m3, with a
    // NULL balance, is refused as not a member.
    exec(
        "INSERT INTO goods(id,name,price,stock) VALUES('g01','猫砂',10,50),('g02','狗粮',5.5,20);"
        "INSERT INTO members(id,name,balance) "
        "VALUES('m1','王',25.5),('m2','李',25.49),('m3','空',NULL)");
  }
  // Wraps the request under "req", the only argument checkout takes.
  std::string sale(const std::string& req) { return call("checkout", "{\"req\":" + req + "}"); }
  int64_t orders() { return scalar_i64("SELECT COUNT(*) FROM local_orders"); }
  double balance(const char* id) {
    return scalar_f64((std::string("SELECT balance FROM members WHERE id='") + id + "'").c_str());
  }
  double stock(const char* id) {
    return scalar_f64((std::string("SELECT stock FROM goods WHERE id='") + id + "'").c_str());
  }
  // A refused or rolled-back sale leaves balances, stock and logs as the fixture made them.
  void expect_no_trace(int64_t orders_expected, const std::string& context = "") {
    EXPECT_EQ(orders(), orders_expected) << context;
    EXPECT_EQ(balance("m1"), 25.5) << context;
    EXPECT_EQ(balance("m2"), 25.49) << context;
    EXPECT_EQ(stock("g01"), 50) << context;
    EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM balance_logs"), 0) << context;
  }
};

// The cart totals 10×2 + 5.5×1 = 25.5. Only the second line carries a unit.
const char* kTwoLines =
    R"([{"id":"g01","name":"猫砂","price":10,"qty":2},{"id":"g02","name":"狗粮","price":5.5,"qty":1,"unit":"袋"}])";

}  // namespace

TEST_F(Checkout, CashSaleIsStoredAndRepliedInFull) {
  std::string r = sale(std::string(R"({"items":)") + kTwoLines + R"(,"pay_method":"cash"})");
  // The reply echoes the cart with numbers written as floats and the missing unit as null. A cash
  // sale sets paid equal to payable.
  EXPECT_EQ(
      r,
      R"(ok {"id":1,"client_no":"ZQV-004213-000001-20240501","items_json":"[{\"id\":\"g01\",\"name\":\"猫砂\",\"price\":10.0,\"qty\":2.0,\"unit\":null},{\"id\":\"g02\",\"name\":\"狗粮\",\"price\":5.5,\"qty\":1.0,\"unit\":\"袋\"}]","item_count":2,"total":25.5,"discount":0.0,"payable":25.5,"paid":25.5,"pay_method":"cash","member_id":null,"member_name":null,"balance_after":null,"created_at":"2024-05-01 12:00:04","synced":0,"sync_error":null})");
  EXPECT_EQ(stock("g01"), 48);
  EXPECT_EQ(stock("g02"), 19);
  EXPECT_EQ(scalar_text("SELECT operator || '|' || device_no || '|' || store_id FROM local_orders"),
            "收银员|ZQV-004213|0");
  EXPECT_EQ(scalar_i64("SELECT COUNT(*) FROM balance_logs"), 0);

  // The next sale gets the next number.
  std::string r2 = sale(R"([[["g01","猫砂",10,1]],"cash"])");
  // A request given as a positional array is accepted too, and the order number counts on from the
  // first sale.
  EXPECT_THAT(r2, HasSubstr(R"("id":2,"client_no":"ZQV-004213-000002-20240501")"));
}

TEST_F(Checkout, AmountsTable) {
  struct Case {
    const char* extra;
    const char* want;  // the amounts as the reply writes them
  } cases[] = {
      {"", R"("total":25.5,"discount":0.0,"payable":25.5,"paid":25.5)"},
      {R"(,"discount":30)", R"("total":25.5,"discount":30.0,"payable":0.0,"paid":0.0)"},
      {R"(,"paid":100)", R"("total":25.5,"discount":0.0,"payable":25.5,"paid":100.0)"},
      {R"(,"paid":-5)", R"("total":25.5,"discount":0.0,"payable":25.5,"paid":25.5)"},
      {R"(,"discount":0.5,"paid":30)", R"("total":25.5,"discount":0.5,"payable":25.0,"paid":30.0)"},
  };
  // Payable is total minus discount, held at 0: 25.5 − 30 gives 0.0 and 25.5 − 0.5 gives 25.0. A
  // paid of 100 or 30 above payable is kept, while a negative paid becomes the payable amount.
  for (const Case& c : cases) {
    std::string r =
        sale(std::string(R"({"items":)") + kTwoLines + R"(,"pay_method":"cash")" + c.extra + "}");
    EXPECT_THAT(r, HasSubstr(c.want)) << c.extra << "\n" << r;
  }
}

// m1's 25.5 covers the cart exactly, so the balance ends at 0. The log row records the delta, the
// balances before and after, the order number and the time.
TEST_F(Checkout, BalancePaymentDeductsAndLogs) {
  std::string r = sale(std::string(R"({"items":)") + kTwoLines +
                       R"(,"pay_method":"balance","member_id":"m1","member_name":"王"})");
  ASSERT_THAT(r, StartsWith("ok "));
  EXPECT_THAT(r, HasSubstr(R"("member_id":"m1","member_name":"王","balance_after":0.0)"));
  EXPECT_EQ(balance("m1"), 0);
  EXPECT_EQ(scalar_text("SELECT "
                        "member_id||'|'||delta||'|'||before_bal||'|'||after_bal||'|'||order_no||'|'"
                        "||created_at FROM balance_logs"),
            "m1|-25.5|25.5|0.0|ZQV-004213-000001-20240501|2024-05-01 12:00:04");
}

TEST_F(Checkout, RejectionsChangeNothing) {
  std::string items = std::string(R"({"items":)") + kTwoLines;
  // Each case gives the exact error reply expected for that request.
  struct Case {
    std::string req;
    std::string want;
  } cases[] = {
      {R"({"items":[],"pay_method":"cash"})", "err 购物车为空"},
      {items + R"(,"pay_method":"balance"})", "err 会员余额支付需要选择会员"},
      {items + R"(,"pay_method":"balance","member_id":"nobody"})", "err 会员不存在"},
      {items + R"(,"pay_method":"balance","member_id":"m3"})", "err 会员不存在"},
      {items + R"(,"pay_method":"balance","member_id":"m2"})", "err 会员余额不足，当前 ¥25.49"},
      {R"({"items":[{"id":"g01","name":"x","price":1e200,"qty":1e200}],"pay_method":"cash"})",
       "err 金额无效"},
      // Finite parts whose payable amount overflows.
      {R"({"items":[{"id":"g01","name":"x","price":1e308,"qty":1}],"pay_method":"cash","discount":-1e308})",
       "err 金额无效"},
      {R"({"pay_method":"cash"})",
       "err invalid args `req` for command `checkout`: missing field `items`"},
  };
  // 1e200×1e200 overflows to infinity, and 1e308 minus a discount of −1e308 overflows payable.
  // Every rejection must leave no order, no balance or stock change and no log row.
  for (const Case& c : cases) {
    EXPECT_EQ(sale(c.req), c.want) << c.req;
    expect_no_trace(0, c.req);
  }
  // A missing req key gives a different message from a req that lacks items.
  EXPECT_EQ(
      call("checkout", "{}"),
      "err invalid args `req` for command `checkout`: command checkout missing required key req");
}

TEST_F(Checkout, CashRulesAndOddLines) {
  // Case differs from "balance": treated as cash, no balance touched, member kept as given.
  std::string r = sale(
      R"({"items":[{"id":"g01","name":"a","price":1,"qty":1},{"id":"g01","name":"a","price":1,"qty":1.5},{"id":"ghost","name":"b","price":2,"qty":1}],"pay_method":"Balance","member_id":"m1","operator":"","store_id":6})");
  ASSERT_THAT(r, StartsWith("ok "));
  // "Balance" is not matched as balance payment, so m1 is not charged and no member name is looked
  // up. The line with unknown id ghost still lets the sale through.
  EXPECT_THAT(
      r, HasSubstr(
             R"("pay_method":"Balance","member_id":"m1","member_name":null,"balance_after":null)"));
  EXPECT_EQ(balance("m1"), 25.5);
  EXPECT_EQ(stock("g01"), 47.5);  // the same goods on two lines is lowered twice
  // An empty operator is stored as given, and store_id comes from the request.
  EXPECT_EQ(scalar_text("SELECT '[' || operator || ']' || store_id FROM local_orders"), "[]6");
}

TEST_F(Checkout, OrderNumberCollisionLeavesBalanceAndStock) {
  // The stored row has id 6 and already holds number 000007. The next sale takes id 7 and builds
  // that same number, so the insert fails on the unique client_no.
  exec(
      "INSERT INTO kv VALUES('device_no','ZQV-004213');"
      "INSERT INTO local_orders(id,client_no,items_json,pay_method,created_at) "
      "VALUES(6,'ZQV-004213-000007-20240501','[]','cash','2024-05-01 00:00:00')");
  std::string r = sale(std::string(R"({"items":)") + kTwoLines +
                       R"(,"pay_method":"balance","member_id":"m1"})");
  EXPECT_EQ(r, "err UNIQUE constraint failed: local_orders.client_no");
  // The count of 1 is the row inserted above. m1's balance and the stock are untouched even though
  // balance payment was asked for.
  expect_no_trace(1);
}

TEST_F(Checkout, FailedCommitIsRolledBackAndTheNextSaleWorks) {
  // A deferred constraint that only fails at COMMIT.
  exec(
      "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
      "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TRIGGER orphan AFTER INSERT ON local_orders BEGIN INSERT INTO child VALUES(99); END");
  std::string r = sale(std::string(R"({"items":)") + kTwoLines +
                       R"(,"pay_method":"balance","member_id":"m1"})");
  EXPECT_EQ(r, "err FOREIGN KEY constraint failed");
  expect_no_trace(0);
  // A non-zero autocommit shows the transaction was rolled back, not left open.
  EXPECT_NE(sqlite3_get_autocommit(db.conn.get()), 0);

  exec("DROP TRIGGER orphan");
  // With the trigger gone the next sale works, and a count of 1 shows the failed sale left no row.
  EXPECT_THAT(sale(R"([[["g01","猫砂",10,1]],"cash"])"), StartsWith("ok "));
  EXPECT_EQ(orders(), 1);
}

TEST_F(Checkout, PoisonedDbRejectsEveryDatabaseCommand) {
  // Throwing while the lock guard is held poisons the database lock. Every database command after
  // that must fail the same way.
  try {
    auto lk = lock_db(db);
    throw std::logic_error("fault inside");
  } catch (const std::logic_error&) {
  }
  for (const char* name : {"checkout", "app_info", "device_no"}) {
    std::string args =
        std::string(name) == "checkout" ? R"({"req":[[["g01","x",1,1]],"cash"]})" : "{}";
    EXPECT_EQ(call(name, args), "err poisoned lock: another task failed inside") << name;
  }
  EXPECT_EQ(orders(), 0);
}

TEST_F(Checkout, AppInfoAndDeviceNoAgree) {
  exec("INSERT INTO kv VALUES('db_path','/x/guest.db')");
  // app_info reads db_path from kv along with the device number.
  EXPECT_EQ(call("app_info", "{}"),
            R"(ok {"device_no":"ZQV-004213","db_path":"/x/guest.db","version":"2.0.15"})");
  // The device number stays the same after the clock changes, so it is not rebuilt from the
  // current time.
  app.clock = fixed_clock(1);
  EXPECT_EQ(call("device_no", "{}"), R"(ok "ZQV-004213")");
}

TEST_F(Checkout, UnknownNamesAreNotFound) {
  // Command names match exactly: a different case, a trailing blank, an unlisted name or an empty
  // name are each not found.
  for (const char* name : {"Checkout", "checkout ", "open_manual", ""}) {
    EXPECT_EQ(call(name, "{}"), std::string("err Command ") + name + " not found");
  }
}
