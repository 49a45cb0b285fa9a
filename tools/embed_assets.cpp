// Build-time generator: compresses every file under a folder with brotli into a C++ table keyed by
// "/relative/path", sorted by path, for the app origin to serve.
// Usage: embed_assets OUT.cpp ROOT [FUNCTION]          a folder as it is (FUNCTION:
// embedded_assets)
//        embed_assets OUT.cpp ROOT FUNCTION SETTINGS   the front end: only the app's files, with
//                                                      each @@NAME@@ of its pages, scripts and
//                                                      styles replaced by the setting NAME
//        embed_assets --settings OUT.cpp SETTINGS      the program's own build settings
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "main/app_config.h"

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& rel) {
  for (const auto& part : rel)
    if (!part.empty() && part.string().front() == '.') return true;
  return false;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  size_t n = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &n,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(n);
  return out;
}

// A C++ string literal never holds the path's quote or backslash here; refuse them to be sure.
bool plain_path(const std::string& s) {
  return std::none_of(s.begin(), s.end(),
                      [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });
}

using Settings = std::map<std::string, std::string>;

bool fail(const std::string& what) {
  std::fprintf(stderr, "embed_assets: %s\n", what.c_str());
  return false;
}

// Values land inside string literals of the pages and of C++: nothing in them may end the literal
// or start markup.
bool literal_safe(const std::string& v) {
  return std::none_of(v.begin(), v.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7f || std::strchr("\"'`\\<>", c) != nullptr;
  });
}

bool read_settings(const fs::path& file, Settings& out) {
  nlohmann::json j = nlohmann::json::parse(read_file(file), nullptr, false);
  if (!j.is_object()) return fail(file.string() + ": not a JSON object");
  for (const auto& [k, v] : j.items()) {
    if (!v.is_string()) return fail(file.string() + ": " + k + " is not a text");
    std::string s = v.get<std::string>();
    if (!literal_safe(s))
      return fail(file.string() + ": " + k +
                  " holds a quote, backslash, <, > or control character");
    out[k] = s;
  }
  return true;
}

const std::string* setting(const Settings& s, const fs::path& file, const std::string& name) {
  auto it = s.find(name);
  if (it == s.end()) {
    fail(file.string() + ": missing " + name);
    return nullptr;
  }
  return &it->second;
}

// Every "@@NAME@@" must name a setting; anything else between marks fails too.
bool substitute(std::string& text, const Settings& s, const std::string& where) {
  std::string out;
  size_t at = 0;
  for (size_t open; (open = text.find("@@", at)) != std::string::npos;) {
    size_t close = text.find("@@", open + 2);
    std::string name = text.substr(open + 2, close == std::string::npos ? 40 : close - open - 2);
    auto it = close == std::string::npos ? s.end() : s.find(name);
    if (it == s.end()) return fail(where + ": unknown setting @@" + name + "@@");
    out.append(text, at, open - at).append(it->second);
    at = close + 2;
  }
  text = out.append(text, at);
  return true;
}

bool text_file(const std::string& path) {
  for (const char* ext : {".html", ".js", ".css"})
    if (path.ends_with(ext)) return true;
  return false;
}

// An origin as the frame check compares them: scheme "://" host [":" port], nothing after.
bool is_origin(const std::string& v) {
  size_t sep = v.find("://");
  return sep != std::string::npos && sep > 0 && v.size() > sep + 3 &&
         v.find_first_of("/?#", sep + 3) == std::string::npos;
}

bool write_if_changed(const fs::path& out_path, const std::string& text) {
  if (fs::exists(out_path) && read_file(out_path) == text) return true;
  fs::path tmp = out_path;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << text;
    if (!f.flush()) return fail("cannot write " + tmp.string());
  }
  std::error_code ec;
  fs::rename(tmp, out_path, ec);
  if (ec) return fail(ec.message());
  return true;
}

std::string cxx_str(const std::string& v) {
  return "\"" + v + "\"";
}

// The settings the program itself reads: the site's origin (frames, update feed) and the updater's.
int write_settings_source(const fs::path& out_path, const fs::path& file) {
  Settings s;
  if (!read_settings(file, s)) return 1;
  const std::string* admin = setting(s, file, "WEB_ADMIN_ORIGIN");
  const std::string* secondary = setting(s, file, "UPDATE_FEED_SECONDARY");
  const std::string* key = setting(s, file, "UPDATE_PUBKEY");
  if (!admin || !secondary || !key) return 1;
  if (!is_origin(*admin)) {
    fail(file.string() + ": WEB_ADMIN_ORIGIN must be an origin (scheme://host[:port])");
    return 1;
  }
  std::string primary = *admin + "/down/latest.json";
  std::ostringstream o;
  o << "// Generated by tools/embed_assets.cpp from " << file.filename().string()
    << "; do not edit.\n#include \"main/app_config.h\"\n\nnamespace app_config {\n"
    << "constinit const std::string_view kWebAdminOrigin = " << cxx_str(*admin) << ";\n"
    << "constinit const std::array<std::string_view, 1> kFrameOrigins = {" << cxx_str(*admin)
    << "};\n"
    << "constinit const std::string_view kUpdateFeedPrimary = " << cxx_str(primary) << ";\n"
    << "constinit const std::string_view kUpdateFeedSecondary = " << cxx_str(*secondary) << ";\n"
    << "constinit const std::array<std::string_view, 2> kUpdateFeeds = {" << cxx_str(primary)
    << ", " << cxx_str(*secondary) << "};\n"
    << "constinit const std::string_view kUpdatePubkey = " << cxx_str(*key) << ";\n"
    << "}  // namespace app_config\n";
  return write_if_changed(out_path, o.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--settings") == 0)
    return write_settings_source(argv[2], argv[3]);
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr,
                 "usage: embed_assets OUT.cpp ROOT [FUNCTION [SETTINGS]]\n"
                 "       embed_assets --settings OUT.cpp SETTINGS\n");
    return 2;
  }
  fs::path out_path = argv[1], root = argv[2];
  std::string fn = argc >= 4 ? argv[3] : "embedded_assets";
  bool app = argc == 5;
  Settings settings;
  if (app && !read_settings(argv[4], settings)) return 1;
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), root);
    if (!it->is_regular_file() || hidden(rel)) continue;
    // The front end is exactly the app's files: nothing else, and none of them missing.
    if (app && std::find(app_config::kUiFiles.begin(), app_config::kUiFiles.end(),
                         rel.generic_string()) == app_config::kUiFiles.end()) {
      fail(it->path().string() + ": not one of the app's files");
      return 1;
    }
    paths.push_back("/" + rel.generic_string());
  }
  if (ec) {
    std::fprintf(stderr, "embed_assets: %s: %s\n", root.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(paths.begin(), paths.end());
  if (app)
    for (std::string_view name : app_config::kUiFiles)
      if (!std::binary_search(paths.begin(), paths.end(), "/" + std::string(name))) {
        fail((root / name).string() + ": missing, one of the app's files");
        return 1;
      }

  std::vector<std::string> rows;
  std::ostringstream o;
  o << "// Generated by tools/embed_assets.cpp; do not edit.\n"
    << "#include \"main/assets.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!plain_path(paths[i])) {
      std::fprintf(stderr, "embed_assets: unsupported file name %s\n", paths[i].c_str());
      return 1;
    }
    std::string raw = read_file(root / paths[i].substr(1));
    if (app && text_file(paths[i]) &&
        !substitute(raw, settings, (root / paths[i].substr(1)).string()))
      return 1;
    std::string z = compress(raw);
    if (z.empty()) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", paths[i].c_str());
      return 1;
    }
    o << "const unsigned char a" << i << "[] = {";
    for (size_t j = 0; j < z.size(); ++j)
      o << (j % 24 == 0 ? "\n" : "") << unsigned(static_cast<unsigned char>(z[j])) << ',';
    o << "};\n";
    rows.push_back("{\"" + paths[i] + "\", a" + std::to_string(i) + ", " +
                   std::to_string(z.size()) + ", " + std::to_string(raw.size()) + "},");
  }
  if (rows.empty()) {
    o << "}  // namespace\n\nstd::span<const Asset> " << fn << "() { return {}; }\n";
  } else {
    o << "const Asset kTable[] = {\n";
    for (const std::string& row : rows) o << "    " << row << "\n";
    o << "};\n}  // namespace\n\nstd::span<const Asset> " << fn << "() { return kTable; }\n";
  }

  return write_if_changed(out_path, o.str()) ? 0 : 1;
}
