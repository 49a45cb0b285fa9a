#include "db/order.h"

#include "json/json_write.h"

Result<CartItem> read_cart_item(const JVal& v) {
  return read_fields(v, "CartItem", CartItem{});
}

Result<std::vector<CartItem>> read_cart_items(const JVal& v) {
  return read_list<CartItem>(v, read_cart_item);
}

Result<CheckoutReq> read_checkout_req(const JVal& v) {
  CheckoutReq r;
  const FieldSpec fields[] = {
      {"items", true,
       [&r](const JVal& x) -> Status {
         auto items = read_cart_items(x);
         if (!items) return std::unexpected(std::move(items.error()));
         r.items = std::move(*items);
         return {};
       }},
      {"pay_method", true, field_string(r.pay_method)},
      {"member_id", false, field_opt_string(r.member_id)},
      {"member_name", false, field_opt_string(r.member_name)},
      {"discount", false, field_f64(r.discount)},
      {"paid", false, field_f64(r.paid)},
      {"operator", false, field_opt_string(r.operator_)},
      {"remark", false, field_opt_string(r.remark)},
      {"store_id", false, field_i64(r.store_id)},
  };
  if (auto r = read_record(v, "CheckoutReq", fields); !r)
    return std::unexpected(std::move(r.error()));
  return r;
}

std::string write_cart_items(const std::vector<CartItem>& items) {
  std::string out;
  ArrWriter a(out);
  for (const CartItem& it : items) write_fields(a.item(), it);
  a.close();
  return out;
}

void write_order_row(std::string& out, const OrderRow& r) {
  write_fields(out, r);
}
