// Demonstration data for a guest database, as start-up and a switch to the guest write it.
#pragma once
#include "db/clock.h"
#include "db/sqlite.h"

// true when rows were written now.
// TODO(seed_demo): forwards to seed_demo once the demonstration data land; until then it writes
// nothing and reports false.
DbResult<bool> seed_guest_demo(sqlite3* c, const Clock& clock);
