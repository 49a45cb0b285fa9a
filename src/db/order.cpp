#include "db/order.h"

#include "json/json_write.h"

Result<CartItem> read_cart_item(const JVal& v) {
  CartItem it;
  const FieldSpec fields[] = {
      {"id", true, field_string(it.id)},          {"name", true, field_string(it.name)},
      {"price", true, field_f64(it.price)},       {"qty", true, field_f64(it.qty)},
      {"unit", false, field_opt_string(it.unit)},
  };
  if (auto r = read_record(v, "CartItem", fields); !r) return std::unexpected(std::move(r.error()));
  return it;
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
  for (const CartItem& it : items) {
    a.item();
    ObjWriter o(out);
    write_str(o.key("id"), it.id);
    write_str(o.key("name"), it.name);
    write_f64(o.key("price"), it.price);
    write_f64(o.key("qty"), it.qty);
    write_opt_str(o.key("unit"), it.unit);
    o.close();
  }
  a.close();
  return out;
}

void write_order_row(std::string& out, const OrderRow& r) {
  ObjWriter o(out);
  write_i64(o.key("id"), r.id);
  write_str(o.key("client_no"), r.client_no);
  write_str(o.key("items_json"), r.items_json);
  write_i64(o.key("item_count"), r.item_count);
  write_f64(o.key("total"), r.total);
  write_f64(o.key("discount"), r.discount);
  write_f64(o.key("payable"), r.payable);
  write_f64(o.key("paid"), r.paid);
  write_str(o.key("pay_method"), r.pay_method);
  write_opt_str(o.key("member_id"), r.member_id);
  write_opt_str(o.key("member_name"), r.member_name);
  write_opt_f64(o.key("balance_after"), r.balance_after);
  write_str(o.key("created_at"), r.created_at);
  write_i64(o.key("synced"), r.synced);
  write_opt_str(o.key("sync_error"), r.sync_error);
  o.close();
}
