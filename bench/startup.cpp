// Start-up of the desktop program: time from exec to its first page's first answered command,
// and the resident memory of all its processes then, beside a bare WebKitGTK window that loads a
// blank custom-scheme page (goal: at most 1.2 times both). Each run has fresh folders on one
// session bus; without a display an Xvfb screen is started, and when none can start the
// benchmark says so and skips.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"

namespace fs = std::filesystem;

namespace {

struct Mem {
  double rss_mib = 0, pss_mib = 0;
};

std::map<std::string, Mem> g_mem;
std::string g_skip;  // why nothing can be measured here

fs::path exe_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string temp_dir() {
  std::random_device rd;
  fs::path d = fs::temp_directory_path() / ("tillvane-bench-startup-" + std::to_string(rd()));
  fs::create_directories(d);
  return d.string();
}

// Starts a server that writes where it listens to the file descriptor named in its arguments
// ("@FD@" stands for it); returns that text, or empty when it does not start.
std::string start_server(std::vector<std::string> args, pid_t* pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  for (std::string& a : args)
    if (size_t at = a.find("@FD@"); at != std::string::npos)
      a.replace(at, 4, std::to_string(fds[1]));
  *pid = fork();
  if (*pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char buf[512] = {};
  ssize_t n = poll(&p, 1, 10000) > 0 ? read(fds[0], buf, sizeof buf - 1) : 0;
  close(fds[0]);
  std::string out(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> kids;
  for (const auto& e : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream st(e.path() / "stat");
    std::string line;
    if (!std::getline(st, line)) continue;
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2)
      kids[ppid].push_back(pid);
  }
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (pid_t k : kids[out[i]]) out.push_back(k);
  return out;
}

// Sums RSS and PSS of the program's processes (the session bus daemon is not the program's).
Mem measure(pid_t root) {
  Mem m;
  for (pid_t pid : descendants(root)) {
    fs::path p = "/proc/" + std::to_string(pid);
    std::ifstream comm(p / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("dbus-", 0) == 0) continue;
    std::ifstream sm(p / "smaps_rollup");
    std::string line;
    long kb = 0;
    while (std::getline(sm, line)) {
      if (std::sscanf(line.c_str(), "Rss: %ld", &kb) == 1) m.rss_mib += kb / 1024.0;
      if (std::sscanf(line.c_str(), "Pss: %ld", &kb) == 1) m.pss_mib += kb / 1024.0;
    }
  }
  return m;
}

// One start: exec with fresh folders, wait for `marker` on standard output. Returns the
// seconds it took, or a negative number on failure.
double start_once(const std::string& program, const std::string& marker, const std::string& display,
                  Mem* mem) {
  std::string tmp = temp_dir();
  std::string pages = tmp + "/pages";
  fs::create_directories(pages);
  int out[2];
  if (pipe(out) != 0) return -1;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    close(out[0]);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", tmp.c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmp + "/cache").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    // Prints each bridge call; the first page's app_info marks its load.
    setenv("TILLVANE_TEST_DIR", pages.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  setpgid(pid, pid);
  std::string seen;
  double secs = -1;
  char buf[4096];
  while (true) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      break;
    }
  }
  if (secs >= 0) {
    usleep(300 * 1000);  // let the first paint settle before reading memory
    *mem = measure(pid);
  }
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return secs;
}

std::string g_display;

void run(benchmark::State& state, const char* name, const std::string& program,
         const std::string& marker) {
  if (!g_skip.empty()) {
    state.SkipWithError(g_skip.c_str());
    return;
  }
  if (!fs::exists(program)) {
    state.SkipWithError(("not built: " + program).c_str());
    return;
  }
  Mem warm;
  if (start_once(program, marker, g_display, &warm) < 0) {  // file caches, bus services
    state.SkipWithError("the window did not load its page");
    return;
  }
  Mem total;
  int n = 0;
  for (auto _ : state) {
    Mem m;
    double s = start_once(program, marker, g_display, &m);
    if (s < 0) {
      state.SkipWithError("the window did not load its page");
      return;
    }
    state.SetIterationTime(s);
    total.rss_mib += m.rss_mib;
    total.pss_mib += m.pss_mib;
    ++n;
  }
  Mem avg{total.rss_mib / n, total.pss_mib / n};
  state.counters["rss_MiB"] = avg.rss_mib;
  state.counters["pss_MiB"] = avg.pss_mib;
  g_mem[name] = avg;
}

void layers(benchmark::State& state) {
  run(state, "startup/layers", (exe_dir() / "tillvane").string(), "[tillvane-test] app_info ok");
}
void baseline(benchmark::State& state) {
  run(state, "startup/baseline", (exe_dir() / "startup_baseline").string(), "loaded");
}

BENCHMARK(layers)
    ->Name("startup/layers")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(baseline)
    ->Name("startup/baseline")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  pid_t xvfb = 0;
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    g_display = display;
  } else {
    std::string num = start_server(
        {"Xvfb", "-displayfd", "@FD@", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, &xvfb);
    if (!num.empty()) g_display = ":" + num;
    if (g_display.empty()) g_skip = "skipped: no X server can start (Xvfb failed)";
  }
  pid_t bus = 0;
  if (g_skip.empty()) {
    // One session bus for every run, as on a desktop where the bus and its services run.
    std::string addr =
        start_server({"dbus-daemon", "--session", "--nofork", "--print-address=@FD@"}, &bus);
    if (addr.empty())
      g_skip = "skipped: no session bus can start (dbus-daemon failed)";
    else
      setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
  }
  if (!g_skip.empty()) std::printf("bench_startup %s\n", g_skip.c_str());
  int rc = run_with_ratios(argc, argv);
  auto a = g_mem.find("startup/layers"), b = g_mem.find("startup/baseline");
  if (a != g_mem.end() && b != g_mem.end() && b->second.rss_mib > 0)
    std::printf("ratio startup memory  rss %.2f (%.0f / %.0f MiB)  pss %.2f (%.0f / %.0f MiB)\n",
                a->second.rss_mib / b->second.rss_mib, a->second.rss_mib, b->second.rss_mib,
                a->second.pss_mib / b->second.pss_mib, a->second.pss_mib, b->second.pss_mib);
  if (bus > 0) {
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return rc;
}
