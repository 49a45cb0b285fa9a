// The demonstration shop of a guest database: 14 goods and services and 6 members, written once.
#pragma once
#include "db/clock.h"
#include "db/sqlite.h"
#include "json/result.h"

// true when the rows were written now; false when the database was already settled (kv
// demo_seeded "1") or already held goods. Runs on a connection not yet shared: takes no lock.
[[nodiscard]] Result<bool> seed_demo(sqlite3* c, const Clock& clock);
