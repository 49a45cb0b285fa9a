// The command host as the browser tests use it: a fresh process on a data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// status is the exit code, or -1 when the process did not exit normally.
struct HostRun {
  int status = -1;
  std::vector<std::string> out;  // standard output, line by line
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the input to in.txt and runs the host binary through the shell, with standard input,
// output and error redirected to files in io. It then reads the output back line by line and the
// error text whole. The paths are single-quoted so spaces survive.
HostRun run_host(const TempDir& io, const fs::path& data_dir, const std::string& input) {
  std::ofstream(io.path / "in.txt", std::ios::binary) << input;
  std::string cmd = std::string("'") + TILLVANE_CMDHOST + "' --data-dir '" + data_dir.string() +
                    "' < '" + io.file("in.txt") + "' > '" + io.file("out.txt") + "' 2> '" +
                    io.file("err.txt") + "'";
  HostRun r;
  int s = std::system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  std::istringstream lines(slurp(io.path / "out.txt"));
  for (std::string l; std::getline(lines, l);) r.out.push_back(l);
  r.err = slurp(io.path / "err.txt");
  return r;
}

}  // namespace

TEST(CmdHost, StartsOnAnEmptyFolderAndServesAccountsAndBackups) {
  TempDir io, data;
  fs::path dir = data.path / "fresh";
  std::string guest = (dir / "data/guest.db").string();
  std::string u1 = (dir / "data/u1.db").string();
  HostRun r = run_host(io, dir,
                       "account_info\t{}\n"
                       "backup_db\t{\"tag\":\"t1\"}\n"
                       "list_backups\t{}\n"
                       "switch_account\t{\"uid\":\"u1\",\"name\":\"张三\"}\n"
                       "account_info\t{}\n"
                       "restore_backup\t{\"file\":\"t1.db\"}\n"
                       "restore_backup\t{\"file\":\"../t1.db\"}\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Seven calls give nine lines: out[0] and out[4] are log lines, and the rest are the replies in
  // call order.
  ASSERT_EQ(r.out.size(), 9u) << r.err;
  EXPECT_TRUE(r.out[0].starts_with("[tillvane] 本地库 " + guest + " 账号 未登录 设备号 ZQV-"))
      << r.out[0];
  // Adding guest's length to the sample, whose path is empty, pins the device number after "ZQV-"
  // to six characters.
  EXPECT_EQ(r.out[0].size(),
            std::string("[tillvane] 本地库  账号 未登录 设备号 ZQV-123456").size() + guest.size());
  EXPECT_TRUE(r.out[1].starts_with("ok {\"uid\":\"\",\"name\":\"\",\"db_path\":\"" + guest + "\""))
      << r.out[1];
  EXPECT_TRUE(r.out[2].starts_with("ok {\"file\":\"t1.db\",\"size\":")) << r.out[2];
  EXPECT_TRUE(r.out[3].starts_with("ok [{\"file\":\"t1.db\",")) << r.out[3];
  EXPECT_EQ(r.out[4], "[tillvane] 本机数据已归到账号 u1");
  EXPECT_TRUE(
      r.out[5].starts_with("ok {\"uid\":\"u1\",\"name\":\"张三\",\"db_path\":\"" + u1 + "\""));
  EXPECT_TRUE(r.out[5].ends_with("\"is_guest\":false,\"switched\":true}")) << r.out[5];
  // Switching to the account already active answers with switched false.
  EXPECT_TRUE(r.out[6].ends_with("\"is_guest\":false,\"switched\":false}")) << r.out[6];
  EXPECT_TRUE(r.out[7].starts_with("ok {\"uid\":\"u1\",")) << r.out[7];
  EXPECT_TRUE(r.out[7].ends_with("\"switched\":true}")) << r.out[7];
  // Restoring "t1.db" succeeds and reports switched true, while "../t1.db" is refused as an
  // invalid file name.
  EXPECT_EQ(r.out[8], "err \"文件名不合法\"");

  for (const char* p : {"active.json", "data/guest.db", "data/u1.db", "backups/t1.db"})
    EXPECT_TRUE(fs::exists(dir / p)) << p;
  // active.json holds the account switched to, and start-up reads it.
  EXPECT_EQ(slurp(dir / "active.json"), R"({"uid":"u1","name":"张三"})");

  // The next start opens the account switched to last.
  r = run_host(io, dir, "account_info\t{}\n");
  // The second run gives one start-up log line and one reply.
  ASSERT_EQ(r.out.size(), 2u) << r.err;
  EXPECT_TRUE(r.out[0].starts_with("[tillvane] 本地库 " + u1 + " 账号 u1 设备号 ZQV-")) << r.out[0];
}

TEST(CmdHost, AnUnopenableDatabaseEndsStartUp) {
  TempDir io, data;
  // A directory where the guest database file should be makes start-up fail. The host exits
  // non-zero, writes no line to standard output and reports on standard error.
  fs::create_directories(data.path / "data/guest.db");
  HostRun r = run_host(io, data.path, "account_info\t{}\n");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.starts_with("本地库初始化失败: ")) << r.err;
}
