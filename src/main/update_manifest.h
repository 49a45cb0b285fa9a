// The update manifest the feeds serve, and the two texts read from it: semantic versions and the
// release date.
//   {"version":"2.1.0","notes":"…","pub_date":"2025-03-14T09:05:00Z",
//    "platforms":{"linux-x86_64":{"url":"https://…","signature":"<base64 of the .minisig file>"}}}
// `notes` and `pub_date` may be missing; `platforms` needs only the entry of an offered update.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/result.h"

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // in release_date_text's form
  std::string url;
  std::string signature;  // the text of the .minisig file
};

// <0, 0, >0 as a is older than, as old as, newer than b by semantic-version precedence; none when
// either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// An RFC 3339 date-time as "2025-03-14 9:05:00.0 +00:00:00": hour unpadded, fraction without
// trailing zeros (at least one digit), the written offset kept.
[[nodiscard]] Result<std::string> release_date_text(std::string_view rfc3339);

// The offer of a manifest newer than `current` for `target`, or none when it is not newer.
[[nodiscard]] Result<std::optional<UpdateOffer>> read_manifest(std::string_view text,
                                                               std::string_view current,
                                                               std::string_view target);
