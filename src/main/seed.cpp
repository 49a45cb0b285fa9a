#include "main/seed.h"

DbResult<bool> seed_guest_demo(sqlite3*, const Clock&) {
  // TODO(seed_demo): return seed_demo(c, clock);
  return false;
}
