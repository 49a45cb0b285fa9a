// The update facility: settings, the check of the feeds, the download, the signature check and the
// installation of a new program file. Transfers are HTTPS only (redirects included) with the
// certificate checked, size caps and time-outs; only verified bytes are ever written.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.h"
#include "main/minisign.h"
#include "main/update_manifest.h"

struct UpdateSettings {
  std::string version;             // the program's own version
  std::vector<std::string> feeds;  // manifest addresses, tried in this order
  std::string pubkey;              // base64 of the minisign public-key file
  std::string target = "linux-x86_64";
  std::string ca_file;       // test aid: trust this CA file instead of the system's
  std::string install_path;  // empty: the running program's own file
  size_t manifest_cap = size_t(1) << 20;
  size_t package_cap = size_t(256) << 20;
  long connect_timeout_s = 10;
  long stall_timeout_s = 30;  // a transfer that receives nothing this long fails
};

// The built-in settings; TILLVANE_TEST_CA names the tests' own CA file.
UpdateSettings update_settings_from_config();

struct Updater {
  UpdateSettings s;
  MinisignKey key;
};

// Fails only when the settings cannot be used (no feed, a feed that is not HTTPS, a bad key).
[[nodiscard]] Result<Updater> make_updater(UpdateSettings s);

// Tries the feeds in order; the first one that gives a readable manifest decides.
[[nodiscard]] Result<std::optional<UpdateOffer>> check_for_update(const Updater& u,
                                                                  const std::atomic<bool>& stop);

struct DownloadHooks {
  // Once per received piece: its size and the announced size, if any.
  std::function<void(size_t chunk, std::optional<uint64_t> total)> piece;
  std::function<void()> done;  // once, when the whole package has arrived
};
[[nodiscard]] Result<std::string> download_update(const Updater& u, const UpdateOffer& offer,
                                                  const DownloadHooks& hooks,
                                                  const std::atomic<bool>& stop);

[[nodiscard]] Status verify_update(const Updater& u, const UpdateOffer& offer,
                                   std::string_view package);

// Writes `package` beside the installed program under a fresh private name, syncs it and renames
// it over the program. Returns the installed path. On failure the old program is left whole.
[[nodiscard]] Result<std::string> install_package(const Updater& u, std::string_view package);
