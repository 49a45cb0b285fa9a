// The read side of the store: orders, goods and members as the pages list and search them.
// Each is one prepared statement; a row that breaks a column's reading rule fails the whole
// query with that column's error. The caller holds Db's lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/goods.h"
#include "db/member.h"
#include "db/order.h"
#include "db/sqlite.h"
#include "json/result.h"

// The single integer of a COUNT statement.
[[nodiscard]] Result<int64_t> query_count(sqlite3* c, const char* sql);

[[nodiscard]] Result<OrderRow> order_from_row(const Stmt& st);

// Newest first; with only_pending the unsynced orders, oldest first. A negative limit reads all.
[[nodiscard]] Result<std::vector<OrderRow>> query_orders(sqlite3* c, int64_t limit,
                                                         bool only_pending);

// Keywords match anywhere in the text (LIKE "%kw%", wildcards in kw kept as wildcards).
// Active goods by name or barcode, the exact name first, then by name.
[[nodiscard]] Result<std::vector<Goods>> search_goods(sqlite3* c, std::string_view kw,
                                                      int64_t limit);
// The first member whose phone or name matches, or none.
[[nodiscard]] Result<std::optional<Member>> find_member(sqlite3* c, std::string_view kw);
// At most 500 active goods: by category and name, or with low_only those at stock 5 or less,
// lowest stock first.
[[nodiscard]] Result<std::vector<Goods>> list_stock(sqlite3* c, std::string_view kw, bool low_only);
// At most 500 members matching name, phone or pets, largest balance first, then by name.
[[nodiscard]] Result<std::vector<Member>> list_members(sqlite3* c, std::string_view kw);
