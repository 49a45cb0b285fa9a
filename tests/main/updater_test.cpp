// Update check and installation against a local HTTPS feed: a CA, a server certificate and two
// minisign key pairs are made when the suite starts; nothing leaves 127.0.0.1.
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "main/update_manifest.h"
#include "main/updater.h"
#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

using testing::HasSubstr;

// Declared for posix_spawnp, so each child inherits the test's current environment, including
// variables set just before a spawn.
extern char** environ;

namespace {

// Reads a whole file as raw bytes, used both for the served files and for the installed program.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes data as the whole file, replacing anything there before; the tests rewrite the old
// program and the served files this way between cases.
void spit(const std::string& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
}

// libsodium's encoded length counts the terminating NUL, which the resize drops. The original
// alphabet with padding is used for both the public key and the manifest's signature field.
std::string b64(std::string_view bin) {
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()),
                    bin.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Runs a tool of the test machine with an argument vector; true on exit status 0.
bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both output streams go to /dev/null, so tool output stays out of the test log.
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  // posix_spawnp searches PATH for the tool. A spawn failure returns false without waiting on
  // anything.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int st = 0;
  waitpid(pid, &st, 0);
  // A death by signal and a nonzero exit both count as failure.
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A child with pipes on standard input and output.
struct Child {
  pid_t pid = -1;
  int in = -1;
  std::FILE* out = nullptr;

  Child(std::vector<std::string> argv, bool quiet_stderr) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int to[2], from[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 copies onto standard input
    // and output are not close-on-exec, so only those reach the child. If a pipe cannot be made,
    // nothing is spawned and every member keeps its empty value.
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, from[1], STDOUT_FILENO);
    if (quiet_stderr)
      posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // On a spawn failure pid is reset to -1 but out is still opened. Its write end is closed
    // below, so line reads end of file at once.
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // Closing the child's ends in the parent lets out reach end of file once the child exits, and
    // lets the child see end of input once in is closed.
    close(to[0]);
    close(from[1]);
    in = to[1];
    out = fdopen(from[0], "r");
  }
  // Closes standard input first, then sends SIGTERM and waits, so a child still running does not
  // outlive the test.
  ~Child() {
    if (in >= 0) close(in);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out) std::fclose(out);
  }
  std::string line() {
    std::string l;
    // Reads up to the next newline, which is dropped. At end of file it returns what was read so
    // far, so an empty string can mean the child ended.
    for (int c; out && (c = std::fgetc(out)) != EOF && c != '\n';) l.push_back(char(c));
    return l;
  }
  // Errors and short writes are ignored; the negation cast silences the unused-result warning.
  void send(const std::string& text) { (void)!write(in, text.data(), text.size()); }
  // Closing input is the child's cue to finish. Returns its exit status, or -1 if it did not exit
  // normally.
  int finish() {
    close(in);
    in = -1;
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

// The path of a minisign secret key file and the public key file's contents in base64, the form
// app.update.pubkey takes.
struct Key {
  std::string sec, pub_b64;
};

// Suite-wide state lives in statics set up once in SetUpTestSuite and shared by every test: the
// temporary folder, the feed server, the CA and the two keys. Each test gets its own install
// folder, database and app.
class Update : public ::testing::Test {
 protected:
  static inline TempDir* dir;
  static inline Child* server;
  static inline std::string base, ca;
  static inline Key key, other;
  static inline std::string pkg;  // a package signed with `key`, in files pkg and pkg.sig

  static Key make_key(const std::string& name) {
    Key k{dir->file(name + ".key"), ""};
    std::string pub = dir->file(name + ".pub");
    // -W makes a key pair without a password, so signing needs no input; -f overwrites an existing
    // pair.
    EXPECT_TRUE(run({"minisign", "-G", "-W", "-f", "-p", pub, "-s", k.sec}));
    k.pub_b64 = b64(slurp(pub));
    return k;
  }

  static void SetUpTestSuite() {
    // sodium_init returns 0, or 1 if already initialised; only a negative value is a failure.
    ASSERT_EQ(sodium_init() >= 0, true);
    dir = new TempDir;
    std::string d = dir->path.string() + "/";
    ca = d + "ca.pem";
    spit(d + "san.ext", "subjectAltName=IP:127.0.0.1\n");
    // A self-signed CA valid for two days, with an unencrypted key so the signing step below needs
    // no password.
    ASSERT_TRUE(run({"openssl",
                     "req",
                     "-x509",
                     "-newkey",
                     "ec",
                     "-pkeyopt",
                     "ec_paramgen_curve:prime256v1",
                     "-nodes",
                     "-keyout",
                     d + "ca.key",
                     "-out",
                     ca,
                     "-days",
                     "2",
                     "-subj",
                     "/CN=tillvane test CA",
                     "-addext",
                     "basicConstraints=critical,CA:TRUE",
                     "-addext",
                     "keyUsage=keyCertSign"}));
    ASSERT_TRUE(
        run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", d + "srv.key", "-out", d + "srv.csr", "-subj", "/CN=127.0.0.1"}));
    // The CA signs the server's request, adding the IP name from san.ext.
    ASSERT_TRUE(
        run({"openssl", "x509", "-req", "-in", d + "srv.csr", "-CA", ca, "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "srv.pem", "-days", "2", "-extfile", d + "san.ext"}));
    key = make_key("release");
    other = make_key("other");
    std::filesystem::create_directories(d + "www");
    // The feed script prints its port as the first line of standard output. Its standard error is
    // left open so its failures show in the test log.
    server =
        new Child({"python3", std::string(TILLVANE_SOURCE_DIR) + "/tests/support/update_feed.py",
                   "--dir", d + "www", "--cert", d + "srv.pem", "--key", d + "srv.key"},
                  false);
    std::string port = server->line();
    ASSERT_FALSE(port.empty()) << "the HTTPS feed did not start";
    base = "https://127.0.0.1:" + port;
    // A small shell script padded with 40000 bytes, so the download carries real content whose
    // size the progress checks can compare.
    pkg = "#!/bin/sh\necho new build\n" + std::string(40000, 'x');
    publish("pkg", pkg, key);
  }

  static void TearDownTestSuite() {
    delete server;
    delete dir;
  }

  static std::string www(const std::string& name) { return dir->path.string() + "/www/" + name; }

  // Writes `bytes` as www/NAME and its signature file www/NAME.sig, signed the way a release is:
  // the trusted comment names the program and the version it is offered as.
  static void publish(const std::string& name, std::string_view bytes, const Key& k,
                      const std::string& comment = "tillvane 2.1.0", bool legacy = false) {
    // -x names the signature file and -t sets the trusted comment, which is signed with the
    // package. -l makes a legacy signature over the raw bytes instead of a prehashed one.
    spit(www(name), bytes);
    std::vector<std::string> argv = {"minisign",         "-S", "-s",   k.sec, "-m", www(name), "-x",
                                     www(name) + ".sig", "-t", comment};
    if (legacy) argv.push_back("-l");
    ASSERT_TRUE(run(argv));
  }

  static std::string manifest(const std::string& version, const std::string& url,
                              const std::string& sig_file, const std::string& extra = "") {
    // The signature field carries the whole .sig file in base64, and a package is offered only for
    // linux-x86_64. extra is spliced in right after the version, so it must start with a comma.
    return R"({"version":")" + version + "\"" + extra + R"(,"platforms":{"linux-x86_64":{"url":")" +
           url + R"(","signature":")" + b64(sig_file) + "\"}}}";
  }

  // Serves a manifest as www/NAME; returns its address.
  static std::string feed(const std::string& name, const std::string& text) {
    // feed writes www/NAME and returns it under /f/, the same path the manifests use for packages
    // published here.
    spit(www(name), text);
    return base + "/f/" + name;
  }

  TempDir local;
  Db db;
  App app{db};
  FakePlatform platform;

  // Each test trusts the suite's CA and release key, and starts with an executable old build file
  // at the install path.
  void SetUp() override {
    app.platform = &platform;
    app.update.ca_file = ca;
    app.update.pubkey = key.pub_b64;
    app.update.install_path = local.file("tillvane");
    spit(app.update.install_path, "old build");
    chmod(app.update.install_path.c_str(), 0755);
  }
  // Shuts down the background task runner before the app and its members are destroyed.
  void TearDown() override { app.tasks.shutdown(); }

  // Starts a call; its reply lands in `out` (and in the platform's log) once the loop runs it.
  void start(std::string_view name, std::string* out) {
    *out = "";
    // The callback runs from the loop. Logging the reply too lets tests place it among the emitted
    // events.
    invoke_command(app, name, "{}", [this, out](CmdResult r) {
      *out = r ? "ok " + *r : "err " + r.error();
      platform.log.push_back("reply " + *out);
    });
  }
  std::string call(std::string_view name) {
    std::string out;
    start(name, &out);
    // Runs the fake loop until the reply arrives; a false result means the loop stopped without
    // one.
    EXPECT_TRUE(platform.run_until([&] { return !out.empty(); })) << name;
    return out;
  }

  std::vector<std::string> events(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : platform.log)
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
  // Also fails if anything besides the installed file is left in its folder, such as a downloaded
  // or temporary file.
  bool installed_is(std::string_view bytes) const {
    if (slurp(app.update.install_path) != bytes) return false;
    for (auto& e : std::filesystem::directory_iterator(local.path))
      if (e.path().filename() != "tillvane") return false;  // no leftovers beside it
    return true;
  }
};

bool like(const std::string& got, const std::string& pattern) {
  // Matches a shell-style wildcard, where * stands for any text; FNM_NOESCAPE keeps backslashes
  // literal.
  return fnmatch(pattern.c_str(), got.c_str(), FNM_NOESCAPE) == 0;
}

TEST(UpdateTexts, ReleaseDateForm) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2025-03-14T09:05:00Z", "2025-03-14 9:05:00.0 +00:00:00"},
      {"2025-03-14T21:30:15+08:00", "2025-03-14 21:30:15.0 +08:00:00"},
      {"2025-03-14T09:05:00-05:30", "2025-03-14 9:05:00.0 -05:30:00"},
      {"2025-03-14T09:05:00.120Z", "2025-03-14 9:05:00.12 +00:00:00"},
      {"2024-02-29t00:07:09.000000001z", "2024-02-29 0:07:09.000000001 +00:00:00"},
      {"2025-03-14T09:05:00.5-00:00", "2025-03-14 9:05:00.5 +00:00:00"},
      {"2025-02-29T09:05:00Z", nullptr},
      {"2025-03-14T09:05:00", nullptr},
      {"2025-03-14T24:00:00Z", nullptr},
      {"2025-03-14", nullptr},
      {"2025-03-14T09:05:00.Z", nullptr},
  };
  // The offset is written in full as hours:minutes:seconds, -00:00 included, and the hour has no
  // leading zero. Fractional seconds keep only their significant digits: .120 becomes .12 and none
  // becomes .0. Lowercase t and z are accepted. Impossible days, missing offsets, hour 24, a bare
  // date and a dot with no digits are refused.
  for (auto& c : cases) {
    auto r = release_date_text(c.in);
    if (c.out)
      EXPECT_EQ(r.value_or("error: " + r.error()), c.out) << c.in;
    else
      EXPECT_FALSE(r.has_value()) << c.in << " gave " << *r;
  }
}

TEST(UpdateTexts, SemanticVersionOrder) {
  struct {
    const char *a, *b;
    std::optional<int> cmp;
  } cases[] = {
      {"2.0.9", "2.0.15", -1},
      {"2.1.0", "2.0.15", 1},
      {"2.0.15", "2.0.15+build.7", 0},
      {"2.1.0-rc.1", "2.1.0", -1},
      {"2.1.0-beta.2", "2.1.0-beta.11", -1},
      {"2.1.0-beta", "2.1.0-alpha.1", 1},
      {"2.1.0-1", "2.1.0-alpha", -1},
      {"02.0.0", "2.0.0", std::nullopt},
      {"2.0", "2.0.0", std::nullopt},
      {"v2.0.0", "2.0.0", std::nullopt},
  };
  // Numeric parts compare as numbers (9 before 15) and metadata after + is ignored. A pre-release
  // sorts before its release, and numeric identifiers before text ones. Leading zeros, two-part
  // versions or a v prefix give no result.
  for (auto& c : cases) {
    auto r = compare_versions(c.a, c.b);
    // Reduces any magnitude to -1, 0 or 1, so only the sign is checked.
    if (r) *r = (*r > 0) - (*r < 0);
    EXPECT_EQ(r, c.cmp) << c.a << " vs " << c.b;
  }
}

// check_update and install_update over the same feeds.
TEST_F(Update, FeedsAsChecked) {
  // One signed package serves most feeds; the manifests differ in the version they offer against
  // the running 2.0.15.
  std::string sig = slurp(www("pkg.sig")), url = base + "/f/pkg";
  std::string own = feed("own.json", manifest("2.0.15", url, sig));
  std::string newer =
      feed("newer.json",
           manifest("2.1.0", url, sig,
                    R"(,"notes":"修复打印\n新增会员","pub_date":"2025-03-14T17:05:00.120+08:00")"));
  // bare offers 2.0.16, so its copy of the package is signed with that version in the trusted
  // comment, which the install checks against the offered version.
  publish("pkg-2.0.16", pkg, key, "tillvane 2.0.16");
  std::string bare =
      feed("bare.json", manifest("2.0.16", base + "/f/pkg-2.0.16", slurp(www("pkg-2.0.16.sig"))));
  std::string older = feed("older.json", manifest("2.0.9", url, sig));
  std::string broken = feed("broken.json", R"({"version":"2.1.0","platforms":)");
  std::string nopkg = feed("nopkg.json", R"({"version":"2.1.0","platforms":{}})");
  // Notes of 1 << 20 bytes push the manifest past the 1 MiB limit.
  std::string big = feed(
      "big.json", manifest("2.1.0", url, sig, R"(,"notes":")" + std::string(1 << 20, 'n') + "\""));
  // Port 1 has no listener here, so down fails to connect. A plain http feed anywhere in the list
  // makes the whole setup unusable, even after a good feed.
  std::string http = "http://127.0.0.1:1/f/newer.json";
  std::string down = "https://127.0.0.1:1/latest.json";
  const std::string none =
      R"(ok {"available":false,"current":"2.0.15","version":"2.0.15","notes":"","date":""})";
  const std::string offer =
      R"(ok {"available":true,"current":"2.0.15","version":"2.1.0","notes":"修复打印\n新增会员","date":"2025-03-14 17:05:00.12 +08:00:00"})";

  // Feeds are tried in order until one gives a usable manifest. On total failure the message lists
  // each feed's address and error, separated by ;. The install reply puts its own prefix before
  // the check's error, except for unusable settings, which both commands report the same way.
  struct {
    const char* name;
    std::vector<std::string> feeds;
    std::string check, install;
  } cases[] = {
      {"own version", {own}, none, "err 已经是最新版本"},
      {"newer with notes and date", {newer}, offer, "ok null"},
      {"newer, bare",
       {bare},
       R"(ok {"available":true,"current":"2.0.15","version":"2.0.16","notes":"","date":""})",
       "ok null"},
      {"older", {older}, none, "err 已经是最新版本"},
      {"primary 404, secondary good", {base + "/status/404", newer}, offer, "ok null"},
      {"primary malformed, secondary good", {broken, newer}, offer, "ok null"},
      {"redirect to https followed", {base + "/redirect?to=" + newer}, offer, "ok null"},
      {"both down",
       {down, base + "/status/500"},
       "err could not read an update manifest (" + down + ": *; " + base +
           "/status/500: status 500)",
       "err 检查更新失败：could not read an update manifest (" + down + ": *; " + base +
           "/status/500: status 500)"},
      {"malformed",
       {broken},
       "err could not read an update manifest (" + broken + ": invalid update manifest: *)",
       "err 检查更新失败：*"},
      {"no package for this system",
       {nopkg},
       "err *offers no package for linux-x86_64)",
       "err 检查更新失败：*offers no package for linux-x86_64)"},
      {"manifest over 1 MiB",
       {big},
       "err *: the update manifest is larger than 1 MiB)",
       "err 检查更新失败：*larger than 1 MiB)"},
      {"http feed",
       {newer, http},
       "err 更新模块不可用：the update feed is not an HTTPS address: " + http,
       "err 更新模块不可用：the update feed is not an HTTPS address: " + http},
      {"redirect to http refused",
       {base + "/redirect?to=http://127.0.0.1:1/f/newer.json"},
       "err could not read an update manifest (*http*)",
       "err 检查更新失败：*http*"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.update.feeds = c.feeds;
    // Each case restores the old program and clears the log and any recorded restart, so only this
    // case's install is judged.
    spit(app.update.install_path, "old build");
    platform.log.clear();
    platform.restart_exe.reset();
    std::string got = call("check_update");
    EXPECT_TRUE(like(got, c.check)) << got;
    got = call("install_update");
    EXPECT_TRUE(like(got, c.install)) << got;
    // Success replaces the old file, requests a restart of the install path and emits one status
    // event. Every failing case here fails before the download, so none of these happen.
    bool ok = got == "ok null";
    EXPECT_TRUE(installed_is(ok ? pkg : "old build"));
    EXPECT_EQ(platform.restart_exe.value_or(""), ok ? app.update.install_path : "");
    EXPECT_EQ(events("emit upd-status").size(), ok ? 1u : 0u);
  }
}

// Download and signature failures come after the download's events; nothing is replaced.
TEST_F(Update, PackagesAsInstalled) {
  std::string sig = slurp(www("pkg.sig"));
  // A signature file has four lines: untrusted comment, base64 signature, trusted comment, and the
  // global signature over the signature and the trusted comment.
  std::string sig_lines[4];
  {
    std::istringstream in(sig);
    for (auto& l : sig_lines) std::getline(in, l);
  }
  // Rebuilds the signature file with one of its four lines swapped for text.
  auto sig_with = [&](int line, const std::string& text) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += (i == line ? text : sig_lines[i]) + "\n";
    return s;
  };
  // The key id sits after the two algorithm bytes of the signature line.
  std::string raw;
  {
    std::string l = sig_lines[1];
    std::vector<unsigned char> bin(l.size());
    size_t n = 0;
    sodium_base642bin(bin.data(), bin.size(), l.data(), l.size(), nullptr, &n, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    raw.assign(reinterpret_cast<char*>(bin.data()), n);
    // Flipping one bit of the first key id byte keeps the line well formed while naming a
    // different key.
    raw[2] ^= 1;
  }
  publish("legacy", pkg, key, "tillvane 2.1.0", true);
  publish("foreign", pkg, other);
  publish("older", pkg, key, "tillvane 2.0.9");
  publish("newest", pkg, key, "tillvane 2.1.1");
  publish("program", pkg, key, "othershop 2.1.0");
  publish("unnamed", pkg, key, "2.1.0");
  // tampered is the signed package plus one byte, served with pkg's signature.
  spit(www("tampered"), pkg + "!");
  // 2 << 20 is 2 MiB. It is served chunked below, so its size is found only while streaming, past
  // the 1 MiB cap that case sets.
  publish("twomib", std::string(2 << 20, 'z'), key);

  const std::string status = "emit upd-status \"下载完成，正在安装…程序会自动重启\"";
  struct {
    const char* name;
    std::string url, sig;
    std::string reply;
    bool total_known = true;  // upd-progress carries the Content-Length
    bool arrives = true;      // upd-status is sent
    // Failures before or during the download send no status. Signature, key id and trusted comment
    // checks run after the whole package arrived and the status was sent, so those cases keep
    // arrives true though they reply with an error.
    size_t package_cap = size_t(256) << 20;
  } cases[] = {
      {"prehashed signature", "/f/pkg", sig, "ok null"},
      {"legacy signature", "/f/legacy", slurp(www("legacy.sig")), "ok null"},
      {"chunked download", "/chunked/pkg", sig, "ok null", false},
      {"status 500", "/status/500", sig,
       "err 下载或安装失败：Download request failed with status: 500", true, false},
      {"announced over 256 MiB", "/huge", sig,
       "err 下载或安装失败：the update package is larger than 256 MiB", true, false},
      {"streamed over the cap", "/chunked/twomib", slurp(www("twomib.sig")),
       "err 下载或安装失败：the update package is larger than 1 MiB", false, false, 1 << 20},
      {"package not the one signed", "/f/tampered", sig,
       "err 下载或安装失败：signature verification failed"},
      {"signed by another key", "/f/foreign", slurp(www("foreign.sig")),
       "err 下载或安装失败：the signature's key id does not match the update public key"},
      {"key id altered", "/f/pkg", sig_with(1, b64(raw)),
       "err 下载或安装失败：the signature's key id does not match the update public key"},
      {"trusted comment altered", "/f/pkg", sig_with(2, "trusted comment: tillvane other"),
       "err 下载或安装失败：trusted comment verification failed"},
      // The offered version is signed with the package: an old release cannot pose as a new one.
      {"signed for an older version", "/f/older", slurp(www("older.sig")),
       R"(err 下载或安装失败：the package is signed as "tillvane 2.0.9", not as "tillvane 2.1.0")"},
      {"signed for a newer version", "/f/newest", slurp(www("newest.sig")),
       R"(err 下载或安装失败：the package is signed as "tillvane 2.1.1", not as "tillvane 2.1.0")"},
      {"signed for another program", "/f/program", slurp(www("program.sig")),
       R"(err 下载或安装失败：the package is signed as "othershop 2.1.0", not as "tillvane 2.1.0")"},
      {"signed without the program's name", "/f/unnamed", slurp(www("unnamed.sig")),
       R"(err 下载或安装失败：the package is signed as "2.1.0", not as "tillvane 2.1.0")"},
      {"http package", "http://127.0.0.1:1/f/pkg", sig,
       "err 下载或安装失败：not an HTTPS address: http://127.0.0.1:1/f/pkg", true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A relative path is joined to the feed server; the http case's full address is kept.
    std::string url = c.url.starts_with("http") ? c.url : base + c.url;
    app.update.feeds = {feed("m.json", manifest("2.1.0", url, c.sig))};
    // Every case sets the cap, so the lowered value never carries into the next case.
    app.update.package_cap = c.package_cap;
    spit(app.update.install_path, "old build");
    platform.log.clear();
    platform.restart_exe.reset();
    std::string got = call("install_update");
    EXPECT_EQ(got, c.reply);
    bool ok = got == "ok null";
    EXPECT_TRUE(installed_is(ok ? pkg : "old build"));
    EXPECT_EQ(platform.restart_exe.has_value(), ok);

    // Every piece is announced before the status, the status before the reply.
    uint64_t sum = 0;
    size_t at_status = 0, at_reply = 0;
    for (size_t i = 0; i < platform.log.size(); ++i) {
      const std::string& l = platform.log[i];
      // at_status stays 0 until the status is seen, so a progress line after it fails the check.
      if (l == status) at_status = i;
      if (l.starts_with("reply ")) at_reply = i;
      if (!l.starts_with("emit upd-progress ")) continue;
      EXPECT_EQ(at_status, 0u) << "progress after the status";
      auto chunk = l.find("{\"chunk\":"), comma = l.find(",\"total\":");
      ASSERT_TRUE(chunk != std::string::npos && comma != std::string::npos) << l;
      sum += std::stoull(l.substr(chunk + 9, comma - chunk - 9));
      std::string total = l.substr(comma + 9, l.size() - comma - 10);
      if (c.total_known) {
        // The announced total must be the served file's byte size, found from the URL's last
        // segment.
        EXPECT_EQ(total, std::to_string(slurp(www(url.substr(url.rfind('/') + 1))).size()));
      } else {
        EXPECT_EQ(total, "null");
      }
    }
    EXPECT_EQ(events(status).size(), c.arrives ? 1u : 0u);
    if (c.arrives) {
      // On a completed download the chunks add up to the whole file.
      EXPECT_EQ(sum, slurp(www(url.substr(url.rfind('/') + 1))).size());
      EXPECT_LT(at_status, at_reply);
    }
  }
}

TEST_F(Update, OtherCallsAreServedWhileATaskRunsAndOneInstallAtATime) {
  app.update.feeds = {feed("m.json", manifest("2.1.0", base + "/f/pkg", slurp(www("pkg.sig"))))};
  std::string check, first, second;
  // check_update runs as a background task while list_ports is answered straight away.
  start("check_update", &check);
  EXPECT_EQ(call("list_ports").substr(0, 4), "ok [");
  start("install_update", &first);
  start("install_update", &second);
  // The second install is refused while the first runs; its reply is already set when start
  // returns, before the loop runs.
  EXPECT_EQ(second, "err 下载或安装失败：已有更新正在进行");
  EXPECT_TRUE(platform.run_until([&] { return !check.empty() && !first.empty(); }));
  EXPECT_EQ(check.substr(0, 20), R"(ok {"available":true)");
  EXPECT_EQ(first, "ok null");
  // Once one has ended the next may start.
  EXPECT_EQ(call("install_update"), "ok null");
}

TEST_F(Update, RefusedInstallKeepsTheOldProgram) {
  app.update.feeds = {feed("m.json", manifest("2.1.0", base + "/f/pkg", slurp(www("pkg.sig"))))};
  // Root's writes are not blocked by folder permissions, so a path under /proc, where no new file
  // can be made, is used instead. Other users get a read-only install folder.
  if (geteuid() == 0) {
    // Root writes anywhere but into /proc.
    app.update.install_path = "/proc/version";
    std::string before = slurp("/proc/version");
    EXPECT_EQ(call("install_update"), "err 下载或安装失败：No such file or directory");
    EXPECT_EQ(slurp("/proc/version"), before);
  } else {
    chmod(local.path.c_str(), 0555);
    EXPECT_EQ(call("install_update"), "err 下载或安装失败：Permission denied");
    // The mode is restored so the temporary folder can be removed and checked for leftovers.
    chmod(local.path.c_str(), 0755);
    EXPECT_TRUE(installed_is("old build"));
  }
  EXPECT_FALSE(platform.restart_exe.has_value());
}

TEST_F(Update, CertificatesAreChecked) {
  std::string m = feed("m.json", manifest("2.1.0", base + "/f/pkg", slurp(www("pkg.sig"))));
  // The same server and port, reached by name instead of IP.
  std::string by_name = "https://localhost:" + base.substr(base.rfind(':') + 1) + "/f/m.json";
  struct {
    std::string feed, ca, reply;
  } cases[] = {
      {m, "", "err *SSL certificate problem*"},  // the system does not know our CA
      {by_name, ca, "err *localhost*"},          // issued for 127.0.0.1 only
      {feed("m2.json", manifest("2.1.0", by_name, slurp(www("pkg.sig")))), ca,
       "err 下载或安装失败：*localhost*"},  // the package's host too
  };
  for (auto& c : cases) {
    app.update.feeds = {c.feed};
    app.update.ca_file = c.ca;
    std::string got = call("install_update");
    EXPECT_TRUE(like(got, c.reply)) << got;
    EXPECT_TRUE(installed_is("old build"));
  }
}

TEST_F(Update, UnusableSettings) {
  struct {
    std::vector<std::string> feeds;
    std::string pubkey, reply;
  } cases[] = {
      {{}, key.pub_b64, "err 更新模块不可用：no update feed is configured"},
      {{base + "/f/x"},
       "not base64!",
       "err 更新模块不可用：invalid update public key: invalid base64"},
      {{base + "/f/x"},
       b64("untrusted comment: x\nAAAA\n"),
       "err 更新模块不可用：invalid update public key: not a minisign Ed25519 key"},
  };
  for (auto& c : cases) {
    app.update.feeds = c.feeds;
    app.update.pubkey = c.pubkey;
    EXPECT_EQ(call("check_update"), c.reply);
    EXPECT_EQ(call("install_update"), c.reply);
  }
}

// The command host installs a signed newer build of itself and goes on as that build.
TEST_F(Update, CommandHostReplacesItselfAndRestarts) {
  std::string host = local.file("tillvane-cmdhost");
  std::string bytes = slurp(TILLVANE_CMDHOST);
  std::string next = bytes;
  size_t n = 0;
  // Makes a copy of the command host with every occurrence of its version text changed to the next
  // version. The replacement has the same length, so no offsets in the file shift.
  for (size_t at = 0; (at = next.find("2.0.15", at)) != std::string::npos; at += 6, ++n)
    next.replace(at, 6, "2.0.16");
  // At least one occurrence must exist, or the new build would still report the old version.
  ASSERT_GT(n, 0u);
  spit(host, bytes);
  chmod(host.c_str(), 0755);
  publish("next", next, key, "tillvane 2.0.16");
  std::string m = feed("next.json", manifest("2.0.16", base + "/f/next", slurp(www("next.sig"))));

  // Set only around the spawn, so the child's environment carries the CA path while the test's own
  // is cleared right after.
  setenv("TILLVANE_TEST_CA", ca.c_str(), 1);
  // The first feed fails with 404, so the host must fall back to the second; the child's standard
  // error is silenced.
  Child c({host, "--data-dir", local.file("data"), "--update-feed", base + "/status/404",
           "--update-feed", m, "--update-pubkey", key.pub_b64},
          true);
  unsetenv("TILLVANE_TEST_CA");
  // Commands go in as name, tab, JSON arguments and newline, and each reply comes back as one
  // line.
  c.send("check_update\t{}\n");
  EXPECT_EQ(c.line(),
            R"(ok {"available":true,"current":"2.0.15","version":"2.0.16","notes":"","date":""})");
  c.send("install_update\t{}\n");
  EXPECT_EQ(c.line(), "ok null");
  // The host replaced itself and went on as the new build, so it reports 2.0.16 and refuses
  // another install as up to date.
  c.send("app_info\t{}\n");
  std::string info = c.line();
  EXPECT_THAT(info, HasSubstr(R"("version":"2.0.16")"));
  c.send("install_update\t{}\n");
  EXPECT_EQ(c.line(), R"(err "已经是最新版本")");
  // Closing input ends the host with status 0. The installed file must hold the new bytes and keep
  // mode 0755.
  EXPECT_EQ(c.finish(), 0);
  EXPECT_TRUE(slurp(host) == next);
  struct stat st {};
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}  // namespace
