// Which permission a document in the window gets: the clipboard and the location go to the web
// administration site's frames, nothing goes to anyone else.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/origin.h"

enum class PermissionKind { ClipboardRead, ClipboardWrite, Geolocation, Other };

inline PermissionKind permission_kind(std::string_view name) {
  if (name == "clipboard-read") return PermissionKind::ClipboardRead;
  if (name == "clipboard-write") return PermissionKind::ClipboardWrite;
  if (name == "geolocation") return PermissionKind::Geolocation;
  return PermissionKind::Other;
}

inline bool permission_granted(PermissionKind kind, std::string_view origin,
                               std::string_view admin_origin) {
  if (kind == PermissionKind::Other || admin_origin.empty()) return false;
  std::string o = uri_origin(std::string(origin) + "/");
  return !o.empty() && has_origin(o + "/", admin_origin);
}

// A request names no origin. It can come only from a document of the app origin (whose pages ask
// for nothing) or of an origin a frame was sent to since the top page loaded; it is taken as that
// origin's when there is exactly one, and as nobody's otherwise.
inline std::string requesting_origin(const std::vector<std::string>& framed) {
  return framed.size() == 1 ? framed.front() : std::string();
}
