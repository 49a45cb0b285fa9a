/*
 * Checks the read commands for goods, members and orders: how each filters and orders rows, and
 * where lists are capped. It also checks that reading a row whose column holds the wrong SQLite
 * type or bad UTF-8 fails the whole command, with an error naming the column's index and name. The
 * goods helper inserts rows with optional extra columns. ids reduces a JSON reply to its id
 * values, so orderings compare as short strings.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/queries.h"
#include "support/test_support.h"

namespace {

struct Queries : DbFixture {
  // extra_cols and extra_vals are spliced in after id and name, so each must begin with a comma,
  // e.g. ",stock" and ",5".
  void goods(const char* id, const char* name, const char* extra_cols = "",
             const char* extra_vals = "") {
    std::string sql = std::string("INSERT INTO goods(id,name") + extra_cols + ") VALUES('" + id +
                      "','" + name + "'" + extra_vals + ")";
    exec(sql.c_str());
  }
};

// Pulls the "id" values out of a reply, in order, to compare orderings compactly.
std::string ids(const std::string& reply) {
  std::string out;
  // Scans for each "id": key in turn. The value ends at the next comma or closing brace, and its
  // quotes are dropped, so [{"id":1,...},{"id":"g2"}] gives "1 g2".
  for (size_t p = reply.find("\"id\":"); p != std::string::npos; p = reply.find("\"id\":", p + 1)) {
    size_t b = p + 5, e = reply.find_first_of(",}", b);
    if (!out.empty()) out += ' ';
    std::string v = reply.substr(b, e - b);
    if (!v.empty() && v[0] == '"') v = v.substr(1, v.size() - 2);
    out += v;
  }
  return out;
}

// A REAL in an integer column, text in a real column, a blob in a text column, a NULL in a
// required column, or invalid UTF-8 each fail the command with the reading error. An integer read
// where a real is expected passes as a number.
TEST_F(Queries, RowsThatBreakAReadingRuleFailTheWholeQuery) {
  struct Case {
    const char* setup;
    const char* cmd;
    const char* args;
    const char* reply;
  } cases[] = {
      {"INSERT INTO local_orders(client_no,items_json,pay_method,created_at,synced) "
       "VALUES('n1','[]','cash','2024-05-01 10:00:00',0.5)",
       "list_orders", R"({"limit":10,"onlyPending":false})",
       "err Invalid column type Real at index: 13, name: synced"},
      {"INSERT INTO goods(id,name,price) VALUES('g1','A','cheap')", "search_goods",
       R"({"kw":"","limit":10})", "err Invalid column type Text at index: 3, name: price"},
      {"INSERT INTO goods(id,name) VALUES('g1',CAST(x'41ff' AS TEXT))", "search_goods",
       R"({"kw":"","limit":10})", "err Invalid UTF-8 text at index: 1, name: name"},
      {"INSERT INTO goods(id,name,barcode) VALUES('g1','A',x'00')", "list_stock",
       R"({"kw":"A","lowOnly":false})", "err Invalid column type Blob at index: 2, name: barcode"},
      {"INSERT INTO members(id,name,phone) VALUES(NULL,'B','1')", "list_members", R"({"kw":""})",
       "err Invalid column type Null at index: 0, name: id"},
      {"INSERT INTO members(id,name,balance) VALUES('m1','B',NULL)", "find_member", R"({"kw":"B"})",
       "err Invalid column type Null at index: 3, name: balance"},
      {"INSERT INTO local_orders(client_no,items_json,pay_method,created_at,item_count) "
       "VALUES('n1','[]','cash','2024-05-01 10:00:00',2.5)",
       "list_orders", R"({"limit":10,"onlyPending":false})",
       "err Invalid column type Real at index: 3, name: item_count"},
      // Integers where a real is read are taken as numbers; NULL in optional columns is null.
      {"INSERT INTO goods(id,name,price,unit,cost,stock) VALUES('g1','A',5,NULL,NULL,-1)",
       "list_stock", R"({"kw":"","lowOnly":true})",
       "err Invalid column type Null at index: 5, name: cost"},
      // A REAL status never shows: only status 1 is listed.
      {"INSERT INTO goods(id,name,status) VALUES('g1','A',1.5)", "search_goods",
       R"({"kw":"","limit":-1})", "ok []"},
      {"INSERT INTO goods(id,name,price,unit) VALUES('g1','A',5,NULL)", "search_goods",
       R"({"kw":"A","limit":1})",
       R"(ok [{"id":"g1","name":"A","barcode":null,"price":5.0,"member_price":0.0,"cost":0.0,)"
       R"("stock":0.0,"unit":null,"category":null,"spec":null,"image":null,"status":1,"updated_at":null}])"},
      {"INSERT INTO local_orders(client_no,items_json,pay_method,created_at,balance_after,paid) "
       "VALUES('n1','[{\"id\":\"g\"}]','balance','2024-05-01 10:00:00',3,7)",
       "list_orders", R"({"limit":10,"onlyPending":true})",
       R"(ok [{"id":1,"client_no":"n1","items_json":"[{\"id\":\"g\"}]","item_count":0,"total":0.0,)"
       R"("discount":0.0,"payable":0.0,"paid":7.0,"pay_method":"balance","member_id":null,)"
       R"("member_name":null,"balance_after":3.0,"created_at":"2024-05-01 10:00:00","synced":0,)"
       R"("sync_error":null}])"},
  };
  // Each case starts from empty tables and a reset sqlite_sequence, so the first order gets id 1
  // as the last expected reply needs.
  for (const Case& c : cases) {
    exec(
        "DELETE FROM goods; DELETE FROM members; DELETE FROM local_orders; DELETE FROM "
        "sqlite_sequence;");
    exec(c.setup);
    EXPECT_EQ(call(c.cmd, c.args), c.reply) << c.setup;
  }
}

// Search matches name or barcode among status 1 goods. An exact name match comes first, and the
// rest follow by name in byte order, so the ASCII names come before the others.
TEST_F(Queries, SearchPutsTheExactNameFirstThenSortsByName) {
  goods("g1", "猫砂");
  goods("g2", "猫");
  goods("g3", "Cat");
  goods("g4", "cat toy", ",barcode", ",'猫'");  // matched by barcode
  goods("g5", "猫粮", ",status", ",0");         // inactive: never listed
  goods("g6", "狗粮");
  // g2 is the exact name; g4 matches through its barcode, and "cat toy" sorts before g1's name by
  // bytes.
  EXPECT_EQ(ids(call("search_goods", R"({"kw":"猫","limit":10})")), "g2 g4 g1");
  // LIKE ignores ASCII case, the exact-name rule does not.
  EXPECT_EQ(ids(call("search_goods", R"({"kw":"cat","limit":10})")), "g3 g4");
  EXPECT_EQ(ids(call("search_goods", R"({"kw":"Cat","limit":10})")), "g3 g4");
  // A limit of -1 lists every active good; g5 is left out for its status 0.
  EXPECT_EQ(ids(call("search_goods", R"({"kw":"","limit":-1})")), "g3 g4 g6 g2 g1");
  EXPECT_EQ(ids(call("search_goods", R"({"kw":"","limit":2})")), "g3 g4");
  EXPECT_EQ(call("search_goods", R"({"kw":"","limit":0})"), "ok []");
  // Wildcards in the keyword stay wildcards.
  EXPECT_EQ(ids(call("search_goods", R"({"kw":"_","limit":-1})")), "g3 g4 g6 g2 g1");
  // limit must be an integer: 5.0 is refused rather than truncated.
  EXPECT_EQ(call("search_goods", R"({"kw":"猫","limit":5.0})"),
            "err invalid args `limit` for command `search_goods`: invalid type: floating point "
            "`5.0`, expected i64");
}

// Without lowOnly, active goods order by category with NULL first, then by name. With lowOnly,
// only low stock is listed, lowest first: a stock of 5 is included and 5.5 is not.
TEST_F(Queries, StockListsByCategoryOrLowestStockFirst) {
  goods("g1", "B", ",category,stock", ",'x',3");
  goods("g2", "A", ",category,stock", ",'x',5");
  goods("g3", "C", ",category,stock", ",NULL,9");
  goods("g4", "D", ",category,stock", ",'a',-2");
  goods("g5", "E", ",category,stock,status", ",'a',0,2");
  goods("g6", "F", ",category,stock", ",'a',5.5");
  EXPECT_EQ(ids(call("list_stock", R"({"kw":"","lowOnly":false})")), "g3 g4 g6 g2 g1");
  // g5 has stock 0 but status 0, so it is not listed.
  EXPECT_EQ(ids(call("list_stock", R"({"kw":"","lowOnly":true})")), "g4 g1 g2");
  EXPECT_EQ(ids(call("list_stock", R"({"kw":"B","lowOnly":true})")), "g1");
}

TEST_F(Queries, MembersByBalanceThenNameAndFindTakesTheFirstMatch) {
  exec(R"(INSERT INTO members(id,name,phone,balance,pets) VALUES
          ('m1','乙','13800001111',100,NULL), ('m2',NULL,'13900002222',100,NULL),
          ('m3','甲','13700003333',500,'咪咪'), ('m4',NULL,NULL,900,NULL),
          ('m5','丙',NULL,0,'旺财'))");
  // Highest balance first, with ties ordered by name and a NULL name first (m2 before m1). m4,
  // with no name and no phone, is not listed even for an empty keyword.
  EXPECT_EQ(ids(call("list_members", R"({"kw":""})")), "m3 m2 m1 m5");
  // list_members matches the pets text too, unlike find_member below.
  EXPECT_EQ(ids(call("list_members", R"({"kw":"旺"})")), "m5");
  // find_member matches part of the phone and returns one member object, or null.
  EXPECT_EQ(call("find_member", R"({"kw":"0003"})"),
            R"(ok {"id":"m3","name":"甲","phone":"13700003333","balance":500.0,"points":0.0,)"
            R"("level":null,"pets":"咪咪","updated_at":null})");
  EXPECT_EQ(call("find_member", R"({"kw":"咪咪"})"), "ok null");  // pets are not searched
  EXPECT_EQ(call("find_member", R"({})"),
            "err invalid args `kw` for command `find_member`: command find_member missing "
            "required key kw");
  exec("DELETE FROM members");
  EXPECT_EQ(call("find_member", R"({"kw":""})"), "ok null");
  EXPECT_EQ(call("list_members", R"({"kw":""})"), "ok []");
}

// There are 600 goods and 600 members. The list commands stop at 500 rows, while search_goods with
// limit -1 returns all 600.
TEST_F(Queries, ListsAreCappedAt500) {
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600)
          INSERT INTO goods(id,name,stock) SELECT 'g'||i, 'n'||i, 1 FROM n)");
  exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600)
          INSERT INTO members(id,name) SELECT 'm'||i, 'n'||i FROM n)");
  // Counts reply objects by their opening braces; a reply with no ids counts 0.
  auto count = [](const std::string& r) {
    return ids(r).empty() ? 0 : std::count(r.begin(), r.end(), '{');
  };
  EXPECT_EQ(count(call("list_stock", R"({"kw":"","lowOnly":false})")), 500);
  // All 600 goods have stock 1, so all are low and the cap applies again.
  EXPECT_EQ(count(call("list_stock", R"({"kw":"","lowOnly":true})")), 500);
  EXPECT_EQ(count(call("list_members", R"({"kw":""})")), 500);
  EXPECT_EQ(count(call("search_goods", R"({"kw":"","limit":-1})")), 600);
}

// Four checkouts make orders 1 to 4, and order 2 is synced. The full list runs newest first, while
// the pending list runs oldest first, so limit 2 gives 1 and 3.
TEST_F(Queries, OrdersNewestFirstOrPendingOldestFirst) {
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(
        call("checkout",
             R"({"req":{"items":[{"id":"x","name":"X","price":2,"qty":1}],"pay_method":"cash"}})")
            .starts_with("ok "));
  exec("UPDATE local_orders SET synced=1 WHERE id=2");
  EXPECT_EQ(ids(call("list_orders", R"({"limit":10,"onlyPending":false})")), "4 3 2 1");
  EXPECT_EQ(ids(call("list_orders", R"({"limit":2,"onlyPending":true})")), "1 3");
  auto rows = query_orders(db.conn.get(), 500, false);
  ASSERT_TRUE(rows.has_value());
  // The newest order's client_no ends in its six-digit sequence and the order date, here
  // -000004-20240501.
  EXPECT_EQ(rows->front().client_no.substr(rows->front().client_no.size() - 16),
            "-000004-20240501");
}

}  // namespace
