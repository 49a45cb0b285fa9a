// The JSON forms of the records that cross the command channel, all in one pattern: a record
// lists its fields once, beside its struct (for_each_field), and its reader and writer here are
// read_fields and write_fields over that list. Stored texts that the lower layers keep (the cart
// in items_json, the printer settings) are written where they are stored.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "db/day_stat.h"
#include "db/goods.h"
#include "db/member.h"
#include "db/order.h"
#include "db/sync_state.h"
#include "json/json_read.h"
#include "json/json_write.h"
#include "json/result.h"
#include "main/accounts.h"
#include "main/backups.h"

// Object or positional form; `id` and `name` are required.
[[nodiscard]] Result<Goods> read_goods(const JVal& v);
[[nodiscard]] Result<std::vector<Goods>> read_goods_list(const JVal& v);
// Object or positional form; only `id` is required.
[[nodiscard]] Result<Member> read_member(const JVal& v);
[[nodiscard]] Result<std::vector<Member>> read_member_list(const JVal& v);
[[nodiscard]] Result<CheckoutReq> read_checkout_req(const JVal& v);

void write_goods(std::string& out, const Goods& g);
void write_member(std::string& out, const Member& m);
void write_order_row(std::string& out, const OrderRow& o);
void write_day_stat(std::string& out, const DayStat& s);
void write_sync_state(std::string& out, const SyncState& s);
void write_backup_item(std::string& out, const BackupItem& b);

// A reply holding one array of records; `bytes_each` sizes the text up front.
template <class T>
std::string reply_list(const std::vector<T>& list, size_t bytes_each) {
  std::string out;
  out.reserve(128 + list.size() * bytes_each);
  ArrWriter a(out);
  for (const T& rec : list) write_fields(a.item(), rec);
  a.close();
  return out;
}

std::string reply_goods_list(const std::vector<Goods>& list);
std::string reply_acc_info(const AccInfo& a);
