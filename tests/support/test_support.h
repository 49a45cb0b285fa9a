// Shared test fixtures: a temporary folder, an open database in it, a fixed clock, and a helper
// that runs a command through the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/db.h"
#include "main/dispatch.h"

struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// Sets an environment variable while it lives; the old value (or its absence) comes back after.
struct ScopedEnv {
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

// 2024-05-01 12:00:00 in the TZ the tests run in (UTC+8, set by the suite's main environment).
inline constexpr int64_t kNoonMay1 = 1714536000000;

// Sets TZ to a fixed zone for the process so local-time texts are predictable.
void use_test_time_zone();

// A call's reply, "ok <json>" or "err <text>", which may arrive on another thread.
struct PendingReply {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<std::string> text;
  // The reply, or "no reply" when none comes within `limit`.
  std::string wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool arrived();
};

// Returns once every job posted to the printing worker before it has run.
void wait_for_printing(App& app);

struct DbFixture : ::testing::Test {
  TempDir tmp;
  Db db;
  App app{db};
  void SetUp() override;
  // Runs a command like a page would; returns "ok <json>" or "err <text>". A reply that comes
  // later (printing) is waited for.
  std::string call(std::string_view name, std::string_view args_json);
  // Starts a command; its reply arrives in the result.
  std::shared_ptr<PendingReply> start(std::string_view name, std::string_view args_json);
  void exec(const char* sql);
  double scalar_f64(const char* sql);
  int64_t scalar_i64(const char* sql);
  std::string scalar_text(const char* sql);
};

// One run of the command host on `data_dir` with `input` on standard input, started without a
// shell: its exit status, its reply lines (standard output) and its log lines (standard error).
// A host still running after two minutes is killed and `hung` set.
struct HostRun {
  int status = -1;
  bool hung = false;
  std::vector<std::string> replies, log;
};
HostRun run_host(const std::filesystem::path& data_dir, const std::string& input);
// The reply lines of run_host, checking that the host ended with status 0.
std::vector<std::string> run_cmdhost(const std::string& data_dir, const std::string& input);
