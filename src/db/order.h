// The records of a sale: cart lines (with the stored text of a cart), the checkout request and the
// stored order.
#pragma once
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "json/json_read.h"
#include "json/result.h"

struct CartItem {
  std::string id;
  std::string name;
  double price = 0;
  double qty = 0;
  std::optional<std::string> unit;
};

// The fields in wire order, as f(name, member, required).
template <class C, class F>
requires std::same_as<std::remove_const_t<C>, CartItem>
void for_each_field(C& it, F&& f) {
  f("id", it.id, true);
  f("name", it.name, true);
  f("price", it.price, true);
  f("qty", it.qty, true);
  f("unit", it.unit, false);
}

struct CheckoutReq {
  std::vector<CartItem> items;
  std::string pay_method;
  std::optional<std::string> member_id;
  std::optional<std::string> member_name;
  double discount = 0;
  double paid = 0;
  std::optional<std::string> operator_;  // JSON key "operator"
  std::optional<std::string> remark;
  int64_t store_id = 0;
};

struct OrderRow {
  int64_t id = 0;
  std::string client_no;
  std::string items_json;
  int64_t item_count = 0;
  double total = 0;
  double discount = 0;
  double payable = 0;
  double paid = 0;
  std::string pay_method;
  std::optional<std::string> member_id;
  std::optional<std::string> member_name;
  std::optional<double> balance_after;
  std::string created_at;
  int64_t synced = 0;
  std::optional<std::string> sync_error;
};

// The fields in wire and column order, as f(name, member, required): the one list the JSON writer
// and the row reader share.
template <class O, class F>
requires std::same_as<std::remove_const_t<O>, OrderRow>
void for_each_field(O& o, F&& f) {
  f("id", o.id, false);
  f("client_no", o.client_no, false);
  f("items_json", o.items_json, false);
  f("item_count", o.item_count, false);
  f("total", o.total, false);
  f("discount", o.discount, false);
  f("payable", o.payable, false);
  f("paid", o.paid, false);
  f("pay_method", o.pay_method, false);
  f("member_id", o.member_id, false);
  f("member_name", o.member_name, false);
  f("balance_after", o.balance_after, false);
  f("created_at", o.created_at, false);
  f("synced", o.synced, false);
  f("sync_error", o.sync_error, false);
}

[[nodiscard]] Result<CartItem> read_cart_item(const JVal& v);
[[nodiscard]] Result<std::vector<CartItem>> read_cart_items(const JVal& v);

std::string write_cart_items(const std::vector<CartItem>& items);
