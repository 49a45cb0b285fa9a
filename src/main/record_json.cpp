/*
 * Readers and writers for the command channel's records, mostly one-line forwards to read_fields,
 * read_list and write_fields; read_checkout_req alone builds its field table by hand.
 */
#include "main/record_json.h"

Result<Goods> read_goods(const JVal& v) {
  return read_fields(v, "Goods", Goods{});
}

Result<std::vector<Goods>> read_goods_list(const JVal& v) {
  return read_list<Goods>(v, read_goods);
}

Result<Member> read_member(const JVal& v) {
  return read_fields(v, "Member", Member{});
}

Result<std::vector<Member>> read_member_list(const JVal& v) {
  return read_list<Member>(v, read_member);
}

Result<CheckoutReq> read_checkout_req(const JVal& v) {
  CheckoutReq r;
  // Each entry names a key, whether it is required, and a setter that writes into r by reference;
  // only items and pay_method are required.
  const FieldSpec fields[] = {
      {"items", true,
       [&r](const JVal& x) -> Status {
         // Cart items go through read_cart_items, and its error passes up unchanged.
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
  // This r is the status and shadows the request only inside the if; the request is returned only
  // when every field was accepted.
  if (auto r = read_record(v, "CheckoutReq", fields); !r)
    return std::unexpected(std::move(r.error()));
  return r;
}

void write_goods(std::string& out, const Goods& g) {
  write_fields(out, g);
}

void write_member(std::string& out, const Member& m) {
  write_fields(out, m);
}

void write_order_row(std::string& out, const OrderRow& o) {
  write_fields(out, o);
}

void write_day_stat(std::string& out, const DayStat& s) {
  write_fields(out, s);
}

void write_sync_state(std::string& out, const SyncState& s) {
  write_fields(out, s);
}

void write_backup_item(std::string& out, const BackupItem& b) {
  write_fields(out, b);
}

std::string reply_goods_list(const std::vector<Goods>& list) {
  // 256 bytes reserved per record plus 128: ten goods reserve 2688 bytes.
  return reply_list(list, 256);
}

std::string reply_acc_info(const AccInfo& a) {
  std::string out;
  // One object, not an array.
  write_fields(out, a);
  return out;
}
