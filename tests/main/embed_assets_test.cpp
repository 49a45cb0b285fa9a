/*
 * Runs the asset-embedding generator as a child process and checks both of its modes. The default
 * mode packs the app's front-end files into a C++ source, with each @@NAME@@ token replaced from a
 * settings JSON file. With --settings, it instead writes the program's own constants from that
 * file. Each case gets its own TempDir holding the inputs, the generated out.cpp and the captured
 * standard error. A case expects either exit status 0, or status 1 with a message fragment on
 * standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "main/app_config.h"
#include "support/test_support.h"

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays -1 when the child did not exit normally, for example when a signal ended it.
  int status = -1;
  std::string err, out;
};

// The generator as the build runs it, without a shell; standard error kept in a file.
Outcome embed(const TempDir& tmp, std::vector<std::string> args) {
  std::string err_file = tmp.file("stderr.txt");
  pid_t pid = fork();
  // Only the child runs this branch: standard error goes to the file, and the generator gets the
  // arguments with no shell in between.
  if (pid == 0) {
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(TILLVANE_EMBED_ASSETS)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the copied process's exit handlers, and 127 shows
    // up as a status no case expects.
    _exit(127);
  }
  Outcome r;
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(err_file);
  r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
  // out.cpp is read even after a failure; if the generator never wrote it, the text is empty.
  std::ifstream o(tmp.file("out.cpp"));
  r.out.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
  return r;
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

const char* kSettings =
    R"({"WEB_ADMIN_ORIGIN":"https://site.example:8443","UPDATE_FEED_SECONDARY":"https://feed.example/latest.json",)"
    R"("UPDATE_PUBKEY":"a2V5","CLOUD_KEY":"k"})";

// The front end takes only the app's files, and every token must name a setting.
TEST(EmbedAssets, FrontEndFilesAndTokens) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, const char*>> files;  // nullptr: left out
    std::string settings;
    std::string error;  // empty: succeeds
  } cases[] = {
      {"tokens known, hidden and binary files left alone",
       {{"index.html", "const O = '@@WEB_ADMIN_ORIGIN@@';"},
        {"cloud.js", "'@@CLOUD_KEY@@'"},
        {".keep", "@@NOPE@@"},
        {"logo.png", "@@NOPE@@"}},
       kSettings,
       ""},
      {"unknown token",
       {{"theme.js", "'@@CLOUD_KEY@@' + '@@NOPE@@'"}},
       kSettings,
       "unknown setting @@NOPE@@"},
      {"unclosed token",
       {{"theme.css", "a { content: '@@CLOUD_KEY'; }"}},
       kSettings,
       "unknown setting @@CLOUD_KEY'; }@@"},
      {"a missing page", {{"cash.html", nullptr}}, kSettings, "cash.html: missing"},
      {"file outside the app",
       {{"index.html", ""}, {"extra.html", ""}},
       kSettings,
       "extra.html: not one of the app's files"},
      {"page in a folder", {{"sub/index.html", ""}}, kSettings, "not one of the app's files"},
      {"value that ends a literal",
       {{"index.html", ""}},
       R"({"CLOUD_KEY":"k'+alert(1)+'"})",
       "CLOUD_KEY holds a quote"},
      {"value that is not a text",
       {{"index.html", ""}},
       R"({"CLOUD_KEY":5})",
       "CLOUD_KEY is not a text"},
      {"settings that are not an object", {{"index.html", ""}}, "[1", "not a JSON object"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    std::map<std::string, const char*> files;
    // Every file the app requires starts out empty, and then the case's own files are laid over
    // them. A nullptr leaves out a required file.
    for (std::string_view name : app_config::kUiFiles) files[std::string(name)] = "";
    for (const auto& [name, text] : c.files) files[name] = text;
    for (const auto& [name, text] : files)
      if (text) put(tmp.path / "ui" / name, text);
    put(tmp.path / "settings.json", c.settings);
    Outcome r = embed(
        tmp, {tmp.file("out.cpp"), tmp.file("ui"), "embedded_assets", tmp.file("settings.json")});
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_THAT(r.out, HasSubstr("{\"/index.html\"")) << c.what;
      // Files whose names start with a dot are not embedded at all.
      EXPECT_THAT(r.out, Not(HasSubstr("/.keep"))) << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_THAT(r.err, HasSubstr(c.error)) << c.what << ": " << r.err;
    }
  }
}

// The program's own settings: the feed follows the site's origin; what is missing fails the build.
TEST(EmbedAssets, ProgramSettings) {
  struct Case {
    std::string settings, error;
  } cases[] = {
      {kSettings, ""},
      {R"({"WEB_ADMIN_ORIGIN":"https://site.example/","UPDATE_FEED_SECONDARY":"f","UPDATE_PUBKEY":"k"})",
       "WEB_ADMIN_ORIGIN must be an origin"},
      {R"({"WEB_ADMIN_ORIGIN":"site.example","UPDATE_FEED_SECONDARY":"f","UPDATE_PUBKEY":"k"})",
       "WEB_ADMIN_ORIGIN must be an origin"},
      {R"({"WEB_ADMIN_ORIGIN":"https://site.example","UPDATE_FEED_SECONDARY":"f"})",
       "missing UPDATE_PUBKEY"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    put(tmp.path / "settings.json", c.settings);
    Outcome r = embed(tmp, {"--settings", tmp.file("out.cpp"), tmp.file("settings.json")});
    if (c.error.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      // The first feed is built from the origin plus /down/latest.json. UPDATE_FEED_SECONDARY
      // follows it, and UPDATE_PUBKEY is copied unchanged.
      for (
          const char* line :
          {R"(kFrameOrigins = {"https://site.example:8443"};)",
           R"(kUpdateFeeds = {"https://site.example:8443/down/latest.json", "https://feed.example/latest.json"};)",
           R"(kUpdatePubkey = "a2V5";)"})
        EXPECT_THAT(r.out, HasSubstr(line)) << line << "\n" << r.out;
    } else {
      EXPECT_EQ(r.status, 1) << c.settings;
      EXPECT_THAT(r.err, HasSubstr(c.error));
    }
  }
}

}  // namespace
