// Backup files of the data folder: their names, the record sent to the pages, and the listing.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/clock.h"

struct BackupItem {
  std::string file;
  uint64_t size = 0;
  uint64_t time = 0;
};
// The fields in wire order, as f(name, member, required).
template <class B, class F>
requires std::same_as<std::remove_const_t<B>, BackupItem>
void for_each_field(B& b, F&& f) {
  f("file", b.file, false);
  f("size", b.size, false);
  f("time", b.time, false);
}

// A name that stays inside the backups folder: no "..", "/", ":", "\" or NUL.
bool is_plain_name(std::string_view name);

// The trimmed tag with ".db" added unless it already ends so; "backup-{secs}.db" without a tag.
std::string backup_file_name(const std::optional<std::string>& tag, uint64_t secs);

// Unix seconds of the clock, 0 before 1970.
uint64_t backup_secs(const Clock& clock);

// Entries of `dir` whose extension is exactly "db", newest first (stable for equal times); empty
// when the folder cannot be listed.
std::vector<BackupItem> list_backup_items(const std::string& dir);
