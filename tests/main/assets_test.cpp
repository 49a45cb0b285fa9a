/*
 * Tests embedded assets: how a request path picks a table entry, which media type an extension
 * gets, and whether the generated tables match the ui and icons folders and decode back to their
 * bytes. It also checks that damaged Brotli data is refused. The lookup cases use a small local
 * table with empty payloads, because lookup reports only the matched path.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "main/assets.h"

namespace {

// Sorted by path, as the generator writes it; the bytes are never decoded here.
const unsigned char kNone[1] = {0};
// "/print.html.html" is present so that "/print.html" could match either itself or itself plus
// ".html".
const Asset kTable[] = {
    {"/cash.html", kNone, 0, 0},  {"/docs/index.html", kNone, 0, 0}, {"/index.html", kNone, 0, 0},
    {"/print.html", kNone, 0, 0}, {"/print.html.html", kNone, 0, 0}, {"/theme.css", kNone, 0, 0},
};

// Reduces a result to its path, or "none" for nullptr, so cases compare plain strings.
std::string lookup(std::string_view path) {
  const Asset* a = find_asset(kTable, path);
  return a ? a->path : "none";
}

}  // namespace

// Query and fragment are cut first, and "/", "" and a folder with or without a trailing slash get
// its index.html. A bare name also tries name + ".html", matching is case-sensitive, and anything
// unmatched falls back to /index.html. A table without /index.html gives nullptr for an unknown
// path.
TEST(Assets, LookupRules) {
  struct Case {
    const char* path;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/cash.html", "/cash.html"},
      {"/cash", "/cash.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/print.html", "/print.html"},  // the name itself wins over name + ".html"
      {"/cash.html?theme=dark&_r=5", "/cash.html"},
      {"/cash?x=1", "/cash.html"},
      {"/?x=/cash.html", "/index.html"},
      {"/theme.css#top", "/theme.css"},
      {"/missing.js", "/index.html"},
      {"/CASH.html", "/index.html"},
      {"/../cash.html", "/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(c.path), c.served) << c.path;
  EXPECT_EQ(find_asset(std::span<const Asset>(kTable, 1), "/nothing"), nullptr);
}

// The extension after the last dot of the final segment picks the type, case-insensitively. No
// extension, or a dot only in a folder name, gives application/octet-stream.
TEST(Assets, MediaTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/theme.css", "text/css"},
      {"/cloud.js", "text/javascript"},
      {"/logo.png", "image/png"},
      {"/LOGO.PNG", "image/png"},
      {"/data.bin", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type(c.path), c.type) << c.path;
}

static std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pages as the build writes them: each @@NAME@@ replaced by the build's setting NAME.
static std::string with_settings(const std::string& text) {
  // settings.at throws for a token with no setting, which fails the test rather than leaving the
  // token in place.
  auto settings = nlohmann::json::parse(slurp(TILLVANE_SETTINGS_FILE));
  std::string out;
  std::regex token("@@([A-Z0-9_]+)@@");
  auto at = text.cbegin();
  // Appends the text before each match plus that match's setting value; the tail after the last
  // match is added on return.
  for (std::sregex_iterator it(text.begin(), text.end(), token), end; it != end; ++it) {
    out.append(at, (*it)[0].first).append(settings.at((*it)[1].str()).get<std::string>());
    at = (*it)[0].second;
  }
  return out.append(at, text.cend());
}

// Every file of ui/ and icons/ is in its compiled table under "/name" and decodes to its bytes,
// the pages, scripts and styles with the build settings written in.
TEST(Assets, EmbeddedTablesRoundTripTheirFolders) {
  namespace fs = std::filesystem;
  struct Case {
    const char* folder;
    std::span<const Asset> table;
  } cases[] = {{"ui", embedded_assets()}, {"icons", embedded_icons()}};
  for (const Case& c : cases) {
    fs::path root = fs::path(TILLVANE_SOURCE_DIR) / c.folder;
    std::set<std::string> on_disk, embedded;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string rel = fs::relative(e.path(), root).generic_string();
      // Paths whose first character is a dot are left out, which drops hidden top-level files and
      // everything under hidden top-level folders.
      if (e.is_regular_file() && rel.front() != '.') on_disk.insert("/" + rel);
    }
    for (const Asset& a : c.table) {
      embedded.insert(a.path);
      // a.path + 1 skips the leading slash so the entry's path joins onto the folder root.
      std::string want = slurp(root / (a.path + 1));
      std::string_view path = a.path;
      // Only ui pages, scripts and styles get the settings written in; icons and other ui files
      // must match the disk bytes exactly.
      if (c.folder == std::string_view("ui") &&
          (path.ends_with(".html") || path.ends_with(".js") || path.ends_with(".css")))
        want = with_settings(want);
      auto got = asset_bytes(a);
      ASSERT_TRUE(got.has_value()) << a.path;
      EXPECT_EQ(*got, want) << a.path;
      // Pointer equality checks that each path finds its own entry and not another with the same
      // name.
      EXPECT_EQ(find_asset(c.table, a.path), &a);
    }
    // Comparing the sets catches both files missing from the table and entries with no file.
    EXPECT_EQ(embedded, on_disk) << c.folder;
  }
  EXPECT_NE(find_asset(embedded_assets(), "/"), nullptr);
  EXPECT_NE(find_asset(embedded_icons(), "/128x128.png"), nullptr);
}

// The text comes back only when the data decodes completely to exactly the stated size. Expecting
// one byte less, or cutting the data in half, gives nullopt.
TEST(Assets, CorruptDataDoesNotDecode) {
  std::string raw = "<p>汀芜</p>";
  // n goes in as the buffer size, which BrotliEncoderMaxCompressedSize guarantees is enough, and
  // comes back as the bytes written.
  std::string z(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  size_t n = z.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &n,
                                    reinterpret_cast<uint8_t*>(z.data())));
  auto* bytes = reinterpret_cast<const unsigned char*>(z.data());
  EXPECT_EQ(asset_bytes({"/a.html", bytes, n, raw.size()}), raw);
  EXPECT_EQ(asset_bytes({"/a.html", bytes, n, raw.size() - 1}), std::nullopt);
  EXPECT_EQ(asset_bytes({"/a.html", bytes, n / 2, raw.size()}), std::nullopt);
}
