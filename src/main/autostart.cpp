#include "main/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "json/utf8.h"
#include "main/app_config.h"

namespace {

std::string open_error(int e) {
  return "打开注册表失败（错误码 " + std::to_string(e) + "）";
}
std::string write_error(int e) {
  return "写入注册表失败（错误码 " + std::to_string(e) + "）";
}

std::string entry_name() {
  return std::string(app_config::kIdentifier) + ".desktop";
}

// Empty when neither an absolute XDG_CONFIG_HOME nor HOME is set.
std::string autostart_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/autostart";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config/autostart";
  return {};
}

// mkdir -p; the errno of the first step that fails, or 0.
int make_dirs(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return errno;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

[[nodiscard]] Result<std::string> own_executable() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (static_cast<size_t>(n) >= buf.size())
    return std::unexpected(std::string(std::strerror(ENAMETOOLONG)));
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace

std::string autostart_entry(std::string_view exe) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash; then the string rules of the file
  // double every backslash, so a literal backslash is four. '%' would start a field code.
  std::string q = "\"";
  for (char c : utf8_lossy(exe)) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        q += "\\\\";
        q += c;
        break;
      case '\\':
        q += "\\\\\\\\";
        break;
      case '%':
        q += "%%";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\t':
        q += "\\t";
        break;
      case '\r':
        q += "\\r";
        break;
      default:
        q += c;
    }
  }
  q += '"';
  return "[Desktop Entry]\nType=Application\nName=" + std::string(app_config::kProductName) +
         "\nExec=" + q + "\n";
}

bool read_autostart() {
  std::string dir = autostart_dir();
  struct stat st;
  return !dir.empty() && lstat((dir + "/" + entry_name()).c_str(), &st) == 0;
}

Status write_autostart(bool on) {
  std::string dir = autostart_dir();
  if (dir.empty()) return std::unexpected(open_error(ENOENT));
  if (int e = make_dirs(dir)) return std::unexpected(open_error(e));
  if (access(dir.c_str(), W_OK | X_OK) != 0) return std::unexpected(open_error(errno));
  std::string name = entry_name();
  if (!on) {
    if (unlink((dir + "/" + name).c_str()) != 0) return std::unexpected(write_error(errno));
    return {};
  }
  // Looked up only once the folder is open, so a folder fault gives the first text.
  auto exe = own_executable();
  if (!exe) return std::unexpected(exe.error());
  // A fresh private name, renamed over the entry: a half-written entry never exists.
  std::string text = autostart_entry(*exe);
  std::string tmp = dir + "/." + name + ".XXXXXX";
  Fd f{mkostemp(tmp.data(), O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(write_error(errno));
  int e = 0;
  errno = 0;
  if (fchmod(f.fd, 0644) != 0 || !write_all(f.fd, text) || fsync(f.fd) != 0)
    e = errno ? errno : EIO;
  if (close(f.fd) != 0 && !e) e = errno;
  f.fd = -1;
  if (!e && rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) e = errno;
  if (e) {
    unlink(tmp.c_str());
    return std::unexpected(write_error(e));
  }
  return {};
}
