// Checking a database file before it is trusted, and replacing a database's whole content through
// SQLite's online backup, so a live connection and its log never write over a restored file.
#pragma once
#include <string>

#include "db/sqlite.h"

// Opens the file read-only as it stands (no log or lock files made beside it) once SQLite's quick
// check passes; the error is SQLite's text or the check's first finding.
DbResult<Conn> open_checked_snapshot(const std::string& path);

// Opens an existing file read-write (its log recovered) and runs the quick check.
DbResult<> check_db_file(const std::string& path);

// Replaces the content of `dest` with that of `src` in one step; on failure `dest` is unchanged.
DbResult<> copy_db_content(sqlite3* src, sqlite3* dest);
