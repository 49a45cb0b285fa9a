// Recording a sale: member balance payment with its log, stock decrements and the order row,
// all in one transaction. The caller holds Db's lock.
#pragma once
#include <expected>
#include <string>

#include "db/clock.h"
#include "db/order.h"
#include "db/sqlite.h"

std::expected<OrderRow, std::string> checkout(sqlite3* c, const CheckoutReq& req,
                                              const Clock& clock);
