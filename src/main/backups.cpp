/*
 * Names, checks and lists the backup files of the data folder.
 */
#include "main/backups.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "json/utf8.h"

bool is_plain_name(std::string_view name) {
  // The explicit length 4 puts NUL in the set, because a bare literal would end at it.
  return name.find("..") == std::string_view::npos &&
         name.find_first_of(std::string_view("/:\\\0", 4)) == std::string_view::npos;
}

std::string backup_file_name(const std::optional<std::string>& tag, uint64_t secs) {
  std::string name = tag ? std::string(trim_ws(*tag)) : std::string();
  // A tag of only spaces trims to empty and also falls back to the timestamp name.
  if (name.empty()) name = "backup-" + std::to_string(secs);
  if (!name.ends_with(".db")) name += ".db";
  return name;
}

uint64_t backup_secs(const Clock& clock) {
  int64_t s = now_secs(clock);
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

std::vector<BackupItem> list_backup_items(const std::string& dir) {
  std::vector<BackupItem> items;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    size_t dot = name.rfind('.');
    // dot == 0 skips a bare ".db". The exact "db" match also drops "a.db-wal" and "a.DB".
    if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "db") != 0)
      continue;
    struct stat st {};
    // An entry that lstat cannot read is skipped, and a symlink reports its own size.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    items.push_back(BackupItem{utf8_lossy(name), static_cast<uint64_t>(st.st_size),
                               st.st_mtime > 0 ? static_cast<uint64_t>(st.st_mtime) : 0});
  }
  // Equal times keep the directory's iteration order.
  std::stable_sort(items.begin(), items.end(),
                   [](const BackupItem& a, const BackupItem& b) { return a.time > b.time; });
  return items;
}
