// The embedded front end: every file of ui/ brotli-compressed into a table at build time, looked
// up by request path the way the app origin serves it.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct Asset {
  const char* path;  // "/index.html"
  const unsigned char* data;
  size_t size;      // compressed
  size_t raw_size;  // after decompression
};

// The table compiled from ui/, sorted by path.
std::span<const Asset> embedded_assets();
// The application icons of icons/ ("/32x32.png", "/128x128.png", "/128x128@2x.png", ...).
std::span<const Asset> embedded_icons();

// Root → /index.html; then the path, the path + ".html", the path + "/index.html", and at last
// /index.html. The query and fragment play no part. Null only when the table has no index page.
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

// Media type by file extension; unknown extensions are served as bytes.
std::string_view media_type(std::string_view path);

// The file's bytes; empty when the compressed data does not decode to its recorded size.
std::optional<std::string> asset_bytes(const Asset& a);
