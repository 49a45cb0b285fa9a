/*
 * Serves the embedded front end. A binary search over the path-sorted table finds exact entries,
 * find_asset normalises a request path and falls back through candidate names to the index page,
 * media_type picks a content type by extension, and asset_bytes inflates an entry's brotli data.
 */
#include "main/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace {

// lower_bound needs the table sorted in the same byte order as string_view comparison, and a hit
// counts only on an exact match.
const Asset* exact(std::span<const Asset> table, std::string_view path) {
  auto it = std::lower_bound(
      table.begin(), table.end(), path,
      [](const Asset& a, std::string_view p) { return std::string_view(a.path) < p; });
  return it != table.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  // "/cash?x=1#a" becomes "/cash", then "/cash", "/cash.html" and "/cash/index.html" are tried in
  // turn, before the fall back to "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  std::string p(path);
  if (p.empty() || p == "/") p = "/index.html";
  if (p.front() != '/') p.insert(p.begin(), '/');
  if (const Asset* a = exact(table, p)) return a;
  if (const Asset* a = exact(table, p + ".html")) return a;
  std::string dir = p.back() == '/' ? p + "index.html" : p + "/index.html";
  if (const Asset* a = exact(table, dir)) return a;
  return exact(table, "/index.html");
}

std::string_view media_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},     {".htm", "text/html"},       {".css", "text/css"},
      {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".json", "application/json"},
      {".png", "image/png"},      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},      {".svg", "image/svg+xml"},   {".ico", "image/x-icon"},
      {".webp", "image/webp"},    {".woff2", "font/woff2"},    {".txt", "text/plain"},
  };
  size_t dot = path.rfind('.');
  // A dot counts only in the last segment, so "/a.b/c" gets octet-stream.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext(path.substr(dot));
    // Only ASCII is lowercased, so ".PNG" matches ".png".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    for (auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> asset_bytes(const Asset& a) {
  std::string out(a.raw_size, '\0');
  size_t n = out.size();
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  // A result shorter than raw_size is rejected too.
  if (BrotliDecoderDecompress(a.size, a.data, &n, dst) != BROTLI_DECODER_RESULT_SUCCESS ||
      n != a.raw_size)
    return std::nullopt;
  return out;
}
