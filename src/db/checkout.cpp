/*
 * Records a sale and numbers orders. checkout first validates the amounts. It then gets the device
 * number and the next id, the latter from greatest_order_id, which merges the largest stored id
 * with the kept kv floor. Only after that does it open a transaction. Inside it, an optional
 * balance payment with its log, the stock decrements and the order insert run in that order. Any
 * early return leaves the transaction uncommitted. The OrderRow is built only after the commit
 * succeeds.
 */
#include "db/checkout.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "db/db.h"
#include "json/json_write.h"

namespace {

// clang-format off
const char* kInsertOrder =
    "INSERT INTO local_orders(client_no,store_id,items_json,item_count,total,discount,payable,paid,\n"
    "          pay_method,member_id,member_name,balance_after,operator,device_no,remark,created_at,synced,id)\n"
    "         VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,0,?17)";
// clang-format on

std::string order_number(const std::string& device, int64_t next, const std::string& date) {
  // Zero-padded to at least six digits: 42 gives "000042", while 1234567 stays "1234567".
  char mid[32];
  std::snprintf(mid, sizeof mid, "%06lld", static_cast<long long>(next));
  return device + "-" + mid + "-" + date;
}

// Takes `payable` off the member's stored balance and logs it under the order number; gives the
// balance after. The caller's transaction undoes both when the sale fails later.
Result<double> pay_from_balance(sqlite3* c, const std::optional<std::string>& member_id,
                                double payable, const std::string& client_no,
                                const std::string& created_at) {
  if (!member_id) return std::unexpected("会员余额支付需要选择会员");
  double balance = 0;
  {
    auto st = Stmt::cached(c, "SELECT balance FROM members WHERE id=?1");
    if (!st) return std::unexpected("会员不存在");
    st->bind(1, *member_id);
    auto row = st->step();
    // A missing row or a non-numeric balance, such as NULL or text, counts as an unknown member.
    int t = row && *row ? st->col_type(0) : SQLITE_NULL;
    if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) return std::unexpected("会员不存在");
    balance = st->col_f64(0);
  }
  // The 1e-9 margin lets a payable that equals the balance up to floating-point rounding go
  // through.
  if (payable > balance + 1e-9)
    return std::unexpected("会员余额不足，当前 ¥" + fixed_text(balance, 2));
  double after = balance - payable;
  auto up = Stmt::cached(c, "UPDATE members SET balance=?1 WHERE id=?2");
  if (!up) return std::unexpected(up.error());
  if (auto r = up->bind(1, after).bind(2, *member_id).run(); !r) return std::unexpected(r.error());
  auto log = Stmt::cached(c,
                          "INSERT INTO balance_logs(member_id,delta,before_bal,after_bal,order_no,"
                          "created_at) VALUES(?1,?2,?3,?4,?5,?6)");
  if (!log) return std::unexpected(log.error());
  // The delta is the negative payable, and the log keeps both balances so the change can be
  // replayed.
  log->bind(1, *member_id).bind(2, -payable).bind(3, balance).bind(4, after);
  log->bind(5, client_no).bind(6, created_at);
  if (auto r = log->run(); !r) return std::unexpected(r.error());
  return after;
}

// One decrement per cart line, in cart order: goods named twice go down twice, an unknown id
// changes nothing, and stock may go below zero.
Status lower_stock(sqlite3* c, const std::vector<CartItem>& items) {
  auto st = Stmt::cached(c, "UPDATE goods SET stock = stock - ?1 WHERE id = ?2");
  if (!st) return std::unexpected(st.error());
  for (const CartItem& it : items) {
    // The cached statement is reused for each line, so the previous run is cleared before
    // rebinding.
    st->reset();
    if (auto r = st->bind(1, it.qty).bind(2, it.id).run(); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

// A kept floor counts only when its whole text parses as an integer. With a max id of 90, "150"
// gives 150, but "150x" or no key gives 90. An empty table contributes 0 through COALESCE.
Result<int64_t> greatest_order_id(sqlite3* c) {
  auto st = Stmt::cached(c, "SELECT COALESCE(MAX(id),0) FROM local_orders");
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  int64_t greatest = st->col_i64(0);
  if (auto kept = kv_get(c, kOrderIdFloorKey)) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(kept->data(), kept->data() + kept->size(), n);
    if (ec == std::errc() && end == kept->data() + kept->size() && n > greatest) greatest = n;
  }
  return greatest;
}

Result<OrderRow> checkout(sqlite3* c, const CheckoutReq& req, const Clock& clock) {
  if (req.items.empty()) return std::unexpected("购物车为空");

  double total = -0.0;
  // Each price and quantity is checked as well as the sums, since finite inputs can still
  // overflow; for example, price 1e308 with qty 10 gives an infinite total.
  bool finite = std::isfinite(req.discount) && std::isfinite(req.paid);
  for (const CartItem& it : req.items) {
    total += it.price * it.qty;
    finite = finite && std::isfinite(it.price) && std::isfinite(it.qty);
  }
  // An overflowing amount would be stored as garbage and break the day figures.
  if (!finite || !std::isfinite(total) || !std::isfinite(total - req.discount))
    return std::unexpected("金额无效");
  // A discount above the total clamps payable to 0: total 50 with discount 60 gives 0.
  double payable = total - req.discount > 0 ? total - req.discount : 0.0;
  // A paid amount of zero or less means exact payment, so paid equals payable.
  double paid = req.paid > 0 ? req.paid : payable;

  // A first-time device number is stored here, outside the transaction, so it persists even if
  // this sale fails.
  auto device = ensure_device_no(c, clock);
  if (!device) return std::unexpected(device.error());

  auto greatest = greatest_order_id(c);
  if (!greatest) return std::unexpected(greatest.error());
  // What SQLite answers when AUTOINCREMENT has no id left.
  if (*greatest == INT64_MAX) return std::unexpected(std::string("database or disk is full"));
  // For example, a greatest of 149 gives id 150 and a client_no whose middle part is "000150".
  int64_t next = *greatest + 1;
  std::string client_no = order_number(*device, next, order_date_str(clock));
  std::string created_at = now_str(clock);
  std::string items_json = write_cart_items(req.items);

  auto tx = Tx::begin(c);
  if (!tx) return std::unexpected(tx.error());

  std::optional<double> balance_after;
  // Only the "balance" method touches member balances; any other method text is stored as given.
  if (req.pay_method == "balance") {
    auto after = pay_from_balance(c, req.member_id, payable, client_no, created_at);
    if (!after) return std::unexpected(after.error());
    balance_after = *after;
  }
  if (auto r = lower_stock(c, req.items); !r) return std::unexpected(r.error());

  auto ins = Stmt::cached(c, kInsertOrder);
  if (!ins) return std::unexpected(ins.error());
  ins->bind(1, client_no).bind(2, req.store_id).bind(3, items_json);
  ins->bind(4, static_cast<int64_t>(req.items.size())).bind(5, total).bind(6, req.discount);
  ins->bind(7, payable).bind(8, paid).bind(9, req.pay_method).bind(10, req.member_id);
  ins->bind(11, req.member_name).bind(12, balance_after);
  // Without an operator, the default cashier label is stored.
  ins->bind(13, std::string_view(req.operator_ ? *req.operator_ : std::string("收银员")));
  ins->bind(14, *device).bind(15, req.remark).bind(16, created_at);
  // The row id is the number in client_no, also when the kept floor is above every stored id.
  ins->bind(17, next);
  if (auto r = ins->run(); !r) return std::unexpected(r.error());
  int64_t id = next;

  // Fields of OrderRow not set below keep the struct's defaults.
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());

  OrderRow o;
  o.id = id;
  o.client_no = std::move(client_no);
  o.items_json = std::move(items_json);
  o.item_count = static_cast<int64_t>(req.items.size());
  o.total = total;
  o.discount = req.discount;
  o.payable = payable;
  o.paid = paid;
  o.pay_method = req.pay_method;
  o.member_id = req.member_id;
  o.member_name = req.member_name;
  o.balance_after = balance_after;
  o.created_at = std::move(created_at);
  return o;
}
