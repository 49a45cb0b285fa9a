// The origin ("scheme://host[:port]") of an address, to decide which pages may reach the bridge
// and which addresses a frame may show. Scheme and host compare case-insensitively.
#pragma once
#include <string>
#include <string_view>

// Empty for an address without "scheme://host"; user info is dropped, the port kept.
inline std::string uri_origin(std::string_view uri) {
  size_t colon = uri.find("://");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view scheme = uri.substr(0, colon);
  std::string_view rest = uri.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  if (authority.empty()) return {};
  std::string out;
  for (char c : scheme) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return {};
    out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  out += "://";
  for (char c : authority) out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

inline bool has_origin(std::string_view uri, std::string_view origin) {
  std::string o = uri_origin(uri);
  return !o.empty() && o == uri_origin(std::string(origin) + "/");
}
