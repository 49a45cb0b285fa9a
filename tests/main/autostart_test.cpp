/*
 * Checks the autostart entry from three sides. autostart_entry builds the desktop-entry text for
 * an executable path. write_autostart writes or removes the entry file under
 * XDG_CONFIG_HOME/autostart, and read_autostart reports whether anything sits at that name. The
 * fixture gives each test its own configuration folder, so one test's files never reach another.
 * The last two tests send the same operations through the command host binary and check its
 * one-line replies.
 */
#include "main/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// XDG_CONFIG_HOME points into a fresh folder for each test.
struct Autostart : ::testing::Test {
  TempDir tmp;
  ScopedEnv config{"XDG_CONFIG_HOME", tmp.file("config")};
  // Gives write permission back after AnUnwritableFolderGivesTheFirstText sets the folder to 0555,
  // so TempDir can delete it. In tests that never made the folder, the call just fails and nothing
  // else depends on it.
  void TearDown() override { chmod(folder().c_str(), 0755); }
  std::string folder() const { return tmp.file("config/autostart"); }
  std::string entry() const { return folder() + "/com.quorlan.tillvane.desktop"; }
  std::string read_entry() const {
    std::ifstream in(entry(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    // Used to prove that a write leaves only the final entry and no temporary file beside it.
    for (auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename());
    return names;
  }
};

// The path is always wrapped in double quotes. A quote, dollar or backquote gets a backslash, and
// every backslash is then doubled again: a"b becomes a\\"b and one backslash becomes four. Percent
// signs are doubled and tabs and newlines pass through unchanged. Each byte that is not valid
// UTF-8 becomes the UTF-8 replacement character, so \xff\xfe gives two of them, while valid CJK
// text is kept.
TEST_F(Autostart, EntryNamesTheExecutableQuotedAndEscaped) {
  const struct {
    std::string exe, exec;
  } cases[] = {
      {"/opt/shop/tillvane", R"("/opt/shop/tillvane")"},
      {"/opt/my shop/till vane", R"("/opt/my shop/till vane")"},
      {R"(/opt/a"b'c)", R"("/opt/a\\"b'c")"},
      {"/opt/100%/x%f", R"("/opt/100%%/x%%f")"},
      {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
      {"/opt/$HOME/`id`", R"("/opt/\\$HOME/\\`id\\`")"},
      {"/opt/new\nline\ttab", R"("/opt/new\nline\ttab")"},
      {"/opt/\xff\xfe/t\xe4", "\"/opt/\xef\xbf\xbd\xef\xbf\xbd/t\xef\xbf\xbd\""},
      {"/opt/店/汀芜", R"("/opt/店/汀芜")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(autostart_entry(c.exe),
              "[Desktop Entry]\nType=Application\nName=Tillvane\nExec=" + c.exec + "\n")
        << c.exe;
}

TEST_F(Autostart, OnTwiceOffAndOffAgain) {
  // No entry exists yet in the fresh folder, so this reads off.
  EXPECT_FALSE(read_autostart());
  ASSERT_TRUE(write_autostart(true).has_value());
  std::string first = read_entry();
  // Turning on a second time must succeed and leave byte-identical content.
  ASSERT_TRUE(write_autostart(true).has_value());
  EXPECT_EQ(read_entry(), first);
  EXPECT_TRUE(read_autostart());
  // The program's own executable: here the test binary.
  char self[4096] = {};
  // readlink writes no terminator, so the buffer starts zeroed and one byte is kept spare for it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(first, autostart_entry(self));
  // Renamed into place: no temporary file stays behind.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"com.quorlan.tillvane.desktop"});

  ASSERT_TRUE(write_autostart(false).has_value());
  EXPECT_FALSE(read_autostart());
  // Removing an entry that is already gone is reported as a write failure with code 2; it does not
  // succeed quietly.
  EXPECT_EQ(write_autostart(false).error(), "写入注册表失败（错误码 2）");
}

TEST_F(Autostart, AnythingAtTheEntryNameReadsOn) {
  // read_autostart only asks whether something exists at the name, so even a directory there reads
  // as on.
  fs::create_directories(entry());
  EXPECT_TRUE(read_autostart());
  // Neither a write nor a removal replaces a folder.
  EXPECT_EQ(write_autostart(true).error(), "写入注册表失败（错误码 21）");
  EXPECT_EQ(write_autostart(false).error(), "写入注册表失败（错误码 21）");
  EXPECT_TRUE(fs::is_directory(entry()));
}

TEST_F(Autostart, AFolderThatCannotBeMadeGivesTheFirstText) {
  // The configuration folder is a regular file: no folder can be made below it.
  std::ofstream(tmp.file("config")) << "x";
  EXPECT_FALSE(read_autostart());
  // Turning off reports the same open-failure text with code 20 as turning on.
  EXPECT_EQ(write_autostart(true).error(), "打开注册表失败（错误码 20）");
  EXPECT_EQ(write_autostart(false).error(), "打开注册表失败（错误码 20）");
}

TEST_F(Autostart, AnUnwritableFolderGivesTheFirstText) {
  // For root the permission bits are no obstacle, so this case cannot fail the way it needs to.
  if (geteuid() == 0) GTEST_SKIP() << "root may write into any folder; the ENOTDIR case runs";
  fs::create_directories(folder());
  // The folder stays readable but not writable, so the write fails with code 13. Reading then
  // stays off because no entry was made.
  chmod(folder().c_str(), 0555);
  EXPECT_EQ(write_autostart(true).error(), "打开注册表失败（错误码 13）");
  EXPECT_FALSE(read_autostart());
}

TEST_F(Autostart, ThroughTheCommandHost) {
  TempDir data;
  // The host answers one line per command, in order. The second off repeats the failed removal,
  // and a non-boolean or missing `on` fails argument parsing before any file work.
  auto out = run_cmdhost(data.path.string(),
                         "is_autostart\t{}\n"
                         "set_autostart\t{\"on\":true}\n"
                         "is_autostart\t{}\n"
                         "set_autostart\t{\"on\":false}\n"
                         "set_autostart\t{\"on\":false}\n"
                         "set_autostart\t{\"on\":\"yes\"}\n"
                         "set_autostart\t{}\n");
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], "ok false");
  EXPECT_EQ(out[1], "ok null");
  EXPECT_EQ(out[2], "ok true");
  EXPECT_EQ(out[3], "ok null");
  EXPECT_EQ(out[4], R"(err "写入注册表失败（错误码 2）")");
  EXPECT_TRUE(out[5].starts_with("err \"invalid args `on` for command `set_autostart`")) << out[5];
  EXPECT_TRUE(out[6].starts_with("err \"invalid args `on` for command `set_autostart`")) << out[6];
}

TEST_F(Autostart, TheCommandHostWritesItsOwnPath) {
  TempDir data;
  auto out = run_cmdhost(data.path.string(), "set_autostart\t{\"on\":true}\n");
  ASSERT_EQ(out, std::vector<std::string>{"ok null"});
  // The host writes its own resolved path, not the test binary's, so the entry must match
  // autostart_entry of the canonical TILLVANE_CMDHOST.
  EXPECT_EQ(read_entry(), autostart_entry(fs::canonical(TILLVANE_CMDHOST).string()));
}

}  // namespace
