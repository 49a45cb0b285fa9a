// Goods and members handed down from the cloud: each list is written as one transaction, whole
// or not at all. The caller holds Db's lock.
#pragma once
#include <cstdint>
#include <span>

#include "db/goods.h"
#include "db/member.h"
#include "db/sqlite.h"
#include "json/result.h"

// Inserts or replaces every column but pinyin and is_demo; a goods without unit stores "件".
[[nodiscard]] Status upsert_goods(sqlite3* c, std::span<const Goods> list);
// As goods, except that a stored balance is replaced only when the incoming updated_at sorts at
// or after the stored one (text order; NULL on either side keeps the stored balance).
[[nodiscard]] Status upsert_members(sqlite3* c, std::span<const Member> list);
// Deletes the demonstration goods; returns how many went.
[[nodiscard]] Result<int64_t> purge_demo_goods(sqlite3* c);
