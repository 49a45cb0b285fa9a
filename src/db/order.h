// The records of a sale: cart lines, the checkout request, the stored order, with their JSON forms.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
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

[[nodiscard]] Result<CartItem> read_cart_item(const JVal& v);
[[nodiscard]] Result<std::vector<CartItem>> read_cart_items(const JVal& v);
[[nodiscard]] Result<CheckoutReq> read_checkout_req(const JVal& v);

std::string write_cart_items(const std::vector<CartItem>& items);
void write_order_row(std::string& out, const OrderRow& o);
