// Files read at start-up or on a command. Only a regular file is read: the last name is not
// followed when it is a symbolic link, and the open never waits, so a FIFO, a device or a folder
// put in a file's place is refused before anything is read. Nothing larger than the caller's cap
// is read.
#pragma once
#include <cstddef>
#include <expected>
#include <string>

#include "json/result.h"

// The whole file, or why it was refused (the system's text, "not a regular file", or "larger
// than N bytes").
[[nodiscard]] Result<std::string> read_regular_file(const std::string& path, size_t cap);
