// The store part of start-up, shared by the desktop program and the command host.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "json/result.h"
#include "main/app.h"

// Settles the data folder (`data_dir` when given, else resolved), opens the active account's
// database (moving the old single database into it once), stores its device number and owner keys,
// seeds the guest, logs the start-up line, and places the connection in app.db with app.data_dir
// set. A fatal failure returns the line for standard error, e.g. "本地库初始化失败: <cause>";
// the caller then ends the process with a failure status.
[[nodiscard]] Status setup_store(App& app, const std::optional<std::string>& data_dir);
