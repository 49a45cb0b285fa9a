/*
 * Reads cart lines from parsed JSON and writes a list of them back as JSON array text; both
 * directions follow CartItem's field list.
 */
#include "db/order.h"

#include "json/json_write.h"

Result<CartItem> read_cart_item(const JVal& v) {
  return read_fields(v, "CartItem", CartItem{});
}

Result<std::vector<CartItem>> read_cart_items(const JVal& v) {
  return read_list<CartItem>(v, read_cart_item);
}

std::string write_cart_items(const std::vector<CartItem>& items) {
  std::string out;
  ArrWriter a(out);
  // An empty vector yields an empty array.
  for (const CartItem& it : items) write_fields(a.item(), it);
  a.close();
  return out;
}
