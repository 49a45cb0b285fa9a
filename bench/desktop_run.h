// Running a desktop program from a benchmark: an X screen and one session bus for every run
// (Xvfb when no display is set), fresh folders per run, and its standard output read line by
// line. When no screen or bus can start, `skip` says why.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline std::filesystem::path exe_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

inline std::string bench_temp_dir(const std::string& tag) {
  std::random_device rd;
  std::filesystem::path d = std::filesystem::temp_directory_path() /
                            ("tillvane-bench-" + tag + "-" + std::to_string(rd()));
  std::filesystem::create_directories(d);
  return d.string();
}

// Starts a server that writes where it listens to the file descriptor named in its arguments
// ("@FD@" stands for it); returns that text, or empty when it does not start.
inline std::string start_server(std::vector<std::string> args, pid_t* pid) {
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

struct DesktopSession {
  std::string display;
  std::string skip;  // why nothing can be measured here
  pid_t xvfb = 0, bus = 0;

  DesktopSession() {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) {
      display = d;
    } else {
      std::string num = start_server(
          {"Xvfb", "-displayfd", "@FD@", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
          &xvfb);
      if (num.empty()) {
        skip = "skipped: no X server can start (Xvfb failed)";
        return;
      }
      display = ":" + num;
    }
    // One session bus for every run, as on a desktop where the bus and its services run.
    std::string addr =
        start_server({"dbus-daemon", "--session", "--nofork", "--print-address=@FD@"}, &bus);
    if (addr.empty())
      skip = "skipped: no session bus can start (dbus-daemon failed)";
    else
      setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
  }
  ~DesktopSession() {
    for (pid_t p : {bus, xvfb})
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
  }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
};

// One run of a program in its own process group with fresh folders under `tmp`; its standard
// output comes through `out`. TILLVANE_TEST_DIR names `pages`; `env` adds variables.
struct DesktopRun {
  pid_t pid = -1;
  int out = -1;
  std::string seen;  // output read so far, past the lines already taken

  DesktopRun(const std::string& program, const std::vector<std::string>& args,
             const std::string& tmp, const std::string& pages, const std::string& display,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      close(fds[0]);
      dup2(fds[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("HOME", tmp.c_str(), 1);
      setenv("XDG_DATA_HOME", (tmp + "/data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (tmp + "/config").c_str(), 1);
      setenv("XDG_CACHE_HOME", (tmp + "/cache").c_str(), 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      setenv("GDK_BACKEND", "x11", 1);
      setenv("TILLVANE_TEST_DIR", pages.c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
    if (pid > 0) setpgid(pid, pid);
  }
  ~DesktopRun() {
    if (pid > 0) {
      kill(-pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  DesktopRun(const DesktopRun&) = delete;
  DesktopRun& operator=(const DesktopRun&) = delete;

  // The rest of the first line holding `marker`, after it; none when the output ends or
  // stays silent for `quiet_ms`.
  std::optional<std::string> line_after(const std::string& marker, int quiet_ms = 30000) {
    char buf[4096];
    while (out >= 0) {
      size_t at = seen.find(marker);
      if (at != std::string::npos) {
        size_t end = seen.find('\n', at);
        if (end != std::string::npos) {
          std::string rest = seen.substr(at + marker.size(), end - at - marker.size());
          seen.erase(0, end + 1);
          return rest;
        }
      } else if (size_t nl = seen.rfind('\n'); nl != std::string::npos) {
        seen.erase(0, nl + 1);  // whole lines without the marker
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) return std::nullopt;
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      seen.append(buf, static_cast<size_t>(n));
    }
    return std::nullopt;
  }
};
