#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

TempDir::TempDir() {
  std::random_device rd;
  path = std::filesystem::temp_directory_path() /
         ("tillvane-test-" + std::to_string(rd()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* v = std::getenv(name)) old_ = v, had_ = true;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

void use_test_time_zone() {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
}

void DbFixture::SetUp() {
  use_test_time_zone();
  app.clock = fixed_clock(kNoonMay1);
  auto c = open_db(tmp.file("data/test.db"));
  ASSERT_TRUE(c.has_value()) << c.error();
  db.conn = std::move(*c);
}

std::string DbFixture::call(std::string_view name, std::string_view args_json) {
  std::string out = "no reply";
  invoke_command(app, name, args_json,
                 [&](CmdResult r) { out = r ? "ok " + *r : "err " + r.error(); });
  return out;
}

void DbFixture::exec(const char* sql) {
  auto r = exec_sql(db.conn.get(), sql);
  ASSERT_TRUE(r.has_value()) << r.error();
}

double DbFixture::scalar_f64(const char* sql) {
  auto st = Stmt::prepare(db.conn.get(), sql);
  EXPECT_TRUE(st.has_value());
  auto r = st->step();
  EXPECT_TRUE(r && *r) << sql;
  return st->col_f64(0);
}

int64_t DbFixture::scalar_i64(const char* sql) {
  auto st = Stmt::prepare(db.conn.get(), sql);
  EXPECT_TRUE(st.has_value());
  auto r = st->step();
  EXPECT_TRUE(r && *r) << sql;
  return st->col_i64(0);
}

std::string DbFixture::scalar_text(const char* sql) {
  auto st = Stmt::prepare(db.conn.get(), sql);
  EXPECT_TRUE(st.has_value());
  auto r = st->step();
  EXPECT_TRUE(r && *r) << sql;
  return st->col_text(0);
}

std::vector<std::string> run_cmdhost(const std::string& data_dir, const std::string& input) {
  TempDir io;
  std::string in = io.file("in"), out = io.file("out");
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  std::string cmd = std::string("'") + TILLVANE_CMDHOST + "' --data-dir '" + data_dir + "' < '" +
                    in + "' > '" + out + "'";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(out.c_str(), "rb");
  if (!f) return lines;
  std::string cur;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  std::fclose(f);
  return lines;
}
