// Recording a sale: member balance payment with its log, stock decrements and the order row,
// all in one transaction. The caller holds Db's lock.
#pragma once
#include <expected>
#include <string>

#include "db/clock.h"
#include "db/order.h"
#include "db/sqlite.h"
#include "json/result.h"

// kv key holding the greatest order id of a database that a restore replaced, so numbers that
// may already be in the cloud are never handed out again.
inline constexpr const char* kOrderIdFloorKey = "order_id_floor";

// The greater of the greatest stored order id and the kept floor; 0 for none.
[[nodiscard]] Result<int64_t> greatest_order_id(sqlite3* c);

[[nodiscard]] Result<OrderRow> checkout(sqlite3* c, const CheckoutReq& req, const Clock& clock);
