// The data folder and its layout, the database of each account, the active account between runs,
// the one-time move of the old single-database layout, and the swap of the open connection.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/db.h"
#include "json/result.h"
#include "main/app.h"

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; an error text when neither is set.
[[nodiscard]] Result<std::string> resolve_data_dir();
// The folder start-up settled on; resolved afresh when start-up has not set one.
[[nodiscard]] Result<std::string> app_data_dir(const App& app);

// File-name stem of a uid's database: trimmed, at most 40 characters, [A-Za-z0-9-] kept, the rest
// '_' one for one; blank gives "guest".
std::string account_key(std::string_view uid);
bool is_guest_uid(std::string_view uid);
std::string db_path_for(const std::string& data_dir, std::string_view uid);
std::string active_file_path(const std::string& data_dir);
std::string backups_dir(const std::string& data_dir);
// A path as the text kept in kv and sent to the pages (ill-formed bytes become U+FFFD).
std::string path_text(const std::string& path);

struct Active {
  std::string uid;
  std::string name;
};
// Caps, in bytes: a cloud uid is some 36 characters, a display name a few dozen; the file holds
// both, escaped.
inline constexpr size_t kUidCap = 256;
inline constexpr size_t kNameCap = 256;
inline constexpr size_t kActiveFileCap = 4096;
// Both texts within their caps.
bool fits_active(std::string_view uid, std::string_view name);
// Never fails: a missing, unreadable, oversized or malformed file, one that is not a regular file,
// or a text over its cap is the guest (both texts empty).
Active read_active(const std::string& data_dir);
// Written to a temporary file and renamed, so a crash never leaves half a file; failures are
// ignored.
void write_active(const std::string& data_dir, const Active& a);

struct AccInfo {
  std::string uid;
  std::string name;
  std::string db_path;
  uint64_t db_size = 0;
  bool is_guest = false;
  bool switched = false;
};
// The fields in wire order, as f(name, member, required).
template <class A, class F>
requires std::same_as<std::remove_const_t<A>, AccInfo>
void for_each_field(A& a, F&& f) {
  f("uid", a.uid, false);
  f("name", a.name, false);
  f("db_path", a.db_path, false);
  f("db_size", a.db_size, false);
  f("is_guest", a.is_guest, false);
  f("switched", a.switched, false);
}
AccInfo build_acc_info(const std::string& data_dir, std::string_view uid, std::string_view name,
                       bool switched);

// Removes what an interrupted copy left in data/ and backups/: names ending in ".db.part" or
// ".part" followed by "-journal", "-wal" or "-shm". Nothing else is touched.
void remove_stale_parts(const std::string& data_dir);

// Copies the old single database into the account's file and moves the old files aside. The old
// files are moved only once the copy opens as a database; a failed copy leaves nothing behind.
void migrate_legacy_db(const std::string& data_dir, const std::string& account_db);

// With Db's lock held: closes the open connection, renames `staged` (a checked, complete database)
// over `target`, drops target's old log files and opens it. On failure the previous file is put
// back and reopened into `db`; the error is the restore's text. When even that fails `db` is
// poisoned, as nothing sound can be served until a restart.
[[nodiscard]] Result<Conn> replace_open_db(Db& db, const std::string& staged,
                                           const std::string& target);

// Puts `conn` into `db` and closes the old connection; a poisoned lock closes `conn` instead.
[[nodiscard]] Status swap_connection(Db& db, Conn conn);
