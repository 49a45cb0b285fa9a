// Checking database files before they are trusted, and staging a backup as the file a restore puts
// in place: a checked copy with the settings of the database it replaces already written in.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "json/result.h"

// Opens an existing file read-write (its log recovered) and runs the quick check.
[[nodiscard]] Status check_db_file(const std::string& path);

// Copies `src` to `dest` and checks the copy: "file is not a database" unless it has pages and
// at least one of the store's tables, else SQLite's text or the quick check's first finding. The
// copy then gets the current tables, the `settings` and an order-id floor of at least
// `order_floor`, all in rollback-journal mode so it stands alone without a log. On failure `dest`
// and its journal are removed; the operating system's text when the copy itself fails.
[[nodiscard]] Status stage_backup_copy(
    const std::string& src, const std::string& dest,
    const std::vector<std::pair<std::string, std::string>>& settings, int64_t order_floor);

// The companion files of a database path that SQLite may leave.
void remove_db_companions(const std::string& path);
