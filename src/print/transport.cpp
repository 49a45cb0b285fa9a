/*
 * Sends a finished document to a printer, either by writing it to a local port device or by
 * connecting over TCP; the configuration's kind picks the route. Port targets are first mapped
 * from Windows port names to device paths. Each must then be a character device, FIFO or socket,
 * and is opened non-blocking and written while SIGPIPE is held off. Network targets are resolved,
 * trying a literal IPv4 or bracketed IPv6 address before getaddrinfo, and each address is tried in
 * turn until one connects. Both routes share write_all and wait_ready, which bound every wait by
 * SendLimits and watch its stop flag.
 */
#include "print/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <expected>
#include <system_error>

#include "json/utf8.h"

namespace {

using Cause = std::string;

// Builds the system's text for the code followed by the code itself in parentheses, so a log keeps
// the exact number even where the message is localised.
std::string os_error(int e) {
  return std::system_category().message(e) + " (os error " + std::to_string(e) + ")";
}

// Closes the descriptor when the scope ends. Copying is deleted, so no second object can close the
// same number again.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Fits a duration into the int that poll takes. A negative value, from a deadline already passed,
// becomes 0, which polls once without waiting; anything above 0x7FFFFFFF ms is capped.
int millis(std::chrono::milliseconds d) {
  return d.count() < 0 ? 0 : d.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(d.count());
}

// Waits until fd is ready for `events`; false on time-out. Restarts after signals with the time
// left. With a stop flag it looks at the flag every 50 ms and fails once it is set.
[[nodiscard]] Result<bool> wait_ready(int fd, short events, std::chrono::milliseconds limit,
                                      const std::atomic<bool>* stop) {
  // The deadline is fixed once, so each pass after EINTR or after a 50 ms slice waits only for the
  // time left, not for the whole limit again.
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (stop && *stop) return std::unexpected(os_error(ECANCELED));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Slices only when a stop flag exists and more than 50 ms remain. For example, with 3000 ms
    // left and a flag, poll waits 50 ms and a 0 result loops back to check the flag. With 30 ms
    // left it waits the full 30, and a 0 is then a real time-out.
    bool sliced = stop && left > std::chrono::milliseconds(50);
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, sliced ? 50 : millis(left));
    if (r > 0) return true;
    // A 0 from a sliced wait and a negative result with EINTR both fall through, loop, recheck the
    // flag and recompute the time left.
    if (r == 0 && !sliced) return false;
    if (r < 0 && errno != EINTR) return std::unexpected(os_error(errno));
  }
}

// Blocks SIGPIPE for this thread while a pipe or device is written, and swallows one raised
// meanwhile, so a reader that went away is an EPIPE error and never ends the program.
class SigpipeBlock {
 public:
  // Notes whether SIGPIPE was already pending before blocking, so the destructor only takes away
  // one raised while the guard was alive.
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{};
        // A zero timeout makes sigtimedwait remove the pending SIGPIPE without blocking, retrying
        // only on EINTR. This must come before the old mask is restored, or unblocking would
        // deliver the signal.
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

// Writes every byte to a non-blocking descriptor; a wait longer than `limits.write` without
// progress fails.
[[nodiscard]] Status write_all(int fd, std::string_view bytes, bool socket,
                               const SendLimits& limits) {
  // Partial writes advance off until every byte is out. Sockets use send with MSG_NOSIGNAL, while
  // devices use write and count on the caller's SigpipeBlock.
  size_t off = 0;
  while (off < bytes.size()) {
    const char* p = bytes.data() + off;
    size_t n = bytes.size() - off;
    ssize_t k = socket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
    if (k > 0) {
      off += static_cast<size_t>(k);
      continue;
    }
    // A write that takes no bytes while data remains is treated as failure, since looping again
    // could spin without end.
    if (k == 0) return std::unexpected(Cause("failed to write whole buffer"));
    if (errno == EINTR) continue;
    // When the descriptor is full, the code waits for POLLOUT. Because wait_ready starts fresh on
    // each stall, limits.write bounds each stall, not the whole transfer.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      auto ready = wait_ready(fd, POLLOUT, limits.write, limits.stop);
      if (!ready) return std::unexpected(ready.error());
      if (!*ready) return std::unexpected(os_error(ETIMEDOUT));
      continue;
    }
    return std::unexpected(os_error(errno));
  }
  return {};
}

// Opens a port for writing without creating, truncating or waiting on it. Only devices, FIFOs and
// sockets qualify, so a mistyped target never writes into a file.
[[nodiscard]] Result<int> open_port(const std::string& path) {
  auto printer_like = [](mode_t m) { return S_ISCHR(m) || S_ISFIFO(m) || S_ISSOCK(m); };
  struct stat st;
  // Refuses an existing path of the wrong type without opening it. If stat fails, for example on a
  // missing path, open reports the error itself, since O_CREAT is not given.
  if (::stat(path.c_str(), &st) == 0 && !printer_like(st.st_mode))
    return std::unexpected(Cause("not a printer device"));
  // Non-blocking: a FIFO without a reader fails at once instead of waiting for one.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_error(errno));
  // Checks the type again on the open descriptor. This covers a stat that failed and a path
  // replaced between stat and open.
  if (::fstat(fd, &st) != 0 || !printer_like(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Cause("not a printer device"));
  }
  return fd;
}

// Opens the mapped device and writes the whole document. no_sigpipe is declared after guard, so
// the signal mask is restored before the descriptor is closed. Both errors get a prefix that names
// the target.
[[nodiscard]] Status send_to_port(const std::string& target, std::string_view bytes,
                                  const SendLimits& limits) {
  auto fd = open_port(port_device_path(target));
  if (!fd) return std::unexpected("打开端口 " + target + " 失败：" + fd.error());
  Fd guard(*fd);
  SigpipeBlock no_sigpipe;
  if (auto r = write_all(*fd, bytes, false, limits); !r)
    return std::unexpected("写入端口失败：" + r.error());
  return {};
}

struct Addr {
  sockaddr_storage ss{};
  socklen_t len = 0;
};

// Accepts an optional leading '+' and then digits only. For example, "9100" and "+9100" give 9100,
// while "", "-1" and "65536" give nullopt. A digit string too long for unsigned fails in
// from_chars.
std::optional<uint16_t> parse_port(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// A literal IPv4 address with a port, or a bracketed IPv6 address with a port.
std::optional<Addr> literal_addr(std::string_view t) {
  // The last colon splits off the port, so colons inside an IPv6 host stay in it: "[::1]:9100"
  // gives host "[::1]" and port "9100".
  size_t colon = t.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = t.substr(0, colon);
  std::string_view port_text = t.substr(colon + 1);
  // A plus-signed port is not treated as a literal here. resolve then accepts it through
  // parse_port and looks the host up with getaddrinfo.
  if (port_text.starts_with('+')) return std::nullopt;
  auto port = parse_port(port_text);
  if (!port) return std::nullopt;
  Addr a;
  // Only a bracketed host is tried as IPv6. An unbracketed "::1:9100" splits into host "::1",
  // which AF_INET rejects, so it goes on to resolve.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string h(host.substr(1, host.size() - 2));
    sockaddr_in6 s6{};
    if (::inet_pton(AF_INET6, h.c_str(), &s6.sin6_addr) != 1) return std::nullopt;
    s6.sin6_family = AF_INET6;
    s6.sin6_port = htons(*port);
    std::memcpy(&a.ss, &s6, sizeof s6);
    a.len = sizeof s6;
    return a;
  }
  std::string h(host);
  sockaddr_in s4{};
  if (::inet_pton(AF_INET, h.c_str(), &s4.sin_addr) != 1) return std::nullopt;
  s4.sin_family = AF_INET;
  s4.sin_port = htons(*port);
  std::memcpy(&a.ss, &s4, sizeof s4);
  a.len = sizeof s4;
  return a;
}

// A literal address skips the name lookup. Otherwise the port is split off at the last colon and
// the host is resolved.
[[nodiscard]] Result<std::vector<Addr>> resolve(const std::string& target) {
  if (auto a = literal_addr(target)) return std::vector<Addr>{*a};
  size_t colon = target.rfind(':');
  if (colon == std::string::npos) return std::unexpected(Cause("invalid socket address"));
  auto port = parse_port(std::string_view(target).substr(colon + 1));
  if (!port) return std::unexpected(Cause("invalid port value"));
  std::string host = target.substr(0, colon);
  addrinfo hints{};
  // No service is passed to getaddrinfo, so the port is written into each returned address below.
  // Only stream addresses are asked for, in any family.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    std::string detail = rc == EAI_SYSTEM ? os_error(errno) : ::gai_strerror(rc);
    return std::unexpected("failed to lookup address information: " + detail);
  }
  std::vector<Addr> out;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    // Skips families other than IPv4 and IPv6, and any address too long to fit in Addr.
    if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
        ai->ai_addrlen > sizeof(sockaddr_storage))
      continue;
    Addr a;
    std::memcpy(&a.ss, ai->ai_addr, ai->ai_addrlen);
    a.len = ai->ai_addrlen;
    if (ai->ai_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&a.ss)->sin_port = htons(*port);
    else
      reinterpret_cast<sockaddr_in6*>(&a.ss)->sin6_port = htons(*port);
    out.push_back(a);
  }
  ::freeaddrinfo(res);
  // Empty when the lookup returned only skipped entries.
  if (out.empty()) return std::unexpected(Cause("could not resolve to any addresses"));
  return out;
}

struct ConnectErr {
  Cause cause;
  bool was_connected = false;  // the printer took the connection, then dropped it
};

// A connected non-blocking stream socket, or the cause of the failure.
std::expected<int, ConnectErr> connect_to(const Addr& a, const SendLimits& limits) {
  // Non-blocking, so connect returns at once and the wait can be bounded by limits.connect and the
  // stop flag.
  int fd = ::socket(a.ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(ConnectErr{os_error(errno)});
  // No Fd guard exists yet, so every failure path closes the socket here. On success the raw
  // descriptor passes to the caller.
  auto fail = [fd](Cause c, bool was_connected = false) {
    ::close(fd);
    return std::unexpected(ConnectErr{std::move(c), was_connected});
  };
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.ss), a.len) == 0) return fd;
  // An interrupted connect goes on in the background, like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return fail(os_error(errno));
  // The socket turns writable when connect has finished, whether it worked or not. SO_ERROR then
  // tells which.
  auto ready = wait_ready(fd, POLLOUT, limits.connect, limits.stop);
  if (!ready) return fail(ready.error());
  if (!*ready) return fail(os_error(ETIMEDOUT));
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(os_error(errno));
  // A reset is only ever sent on an accepted connection (a refused one is ECONNREFUSED).
  if (err != 0) return fail(os_error(err), err == ECONNRESET);
  return fd;
}

[[nodiscard]] Status send_to_network(const std::string& target, std::string_view bytes,
                                     const SendLimits& limits) {
  auto fail_connect = [&](const Cause& c) {
    // Wraps a resolve or connect cause in a prefix that names the target.
    return std::unexpected("连接打印机 " + target + " 失败：" + c);
  };
  auto addrs = resolve(target);
  if (!addrs) return fail_connect(addrs.error());
  Cause last;
  // Tries the addresses in order, and the first that connects gets the whole document.
  for (const Addr& a : *addrs) {
    auto fd = connect_to(a, limits);
    if (!fd) {
      // A reset after the connection was accepted, or a failed write, ends the attempt without
      // trying another address. A printer that may already hold part of the document is not sent
      // it again.
      if (fd.error().was_connected) return std::unexpected("写入失败：" + fd.error().cause);
      // Only the most recent connect failure is kept; it is reported once every address has
      // failed.
      last = fd.error().cause;
      continue;
    }
    Fd guard(*fd);
    if (auto r = write_all(*fd, bytes, true, limits); !r)
      return std::unexpected("写入失败：" + r.error());
    return {};
  }
  return fail_connect(last);
}

}  // namespace

std::string port_device_path(std::string_view target) {
  static constexpr std::pair<std::string_view, std::string_view> kPorts[] = {
      {R"(\\.\USB001)", "/dev/usb/lp0"},
      {R"(\\.\USB002)", "/dev/usb/lp1"},
      {R"(\\.\USB003)", "/dev/usb/lp2"},
      {R"(\\.\LPT1)", "/dev/lp0"},
      {"LPT1", "/dev/lp0"},
  };
  // Compares case-insensitively, and the first match wins. An unmatched target, such as
  // "/dev/usb/lp0" itself, is returned unchanged.
  for (auto [name, path] : kPorts)
    if (ascii_iequals(target, name)) return std::string(path);
  return std::string(target);
}

Status send_to_printer(const PrinterCfg& cfg, std::string_view bytes, const SendLimits& limits) {
  // A target that is empty or only whitespace is refused before anything is opened. Any kind other
  // than exactly "network" goes the port route.
  if (trim_ws(cfg.target).empty()) return std::unexpected(std::string("尚未配置打印机端口"));
  if (cfg.kind == "network") return send_to_network(cfg.target, bytes, limits);
  return send_to_port(cfg.target, bytes, limits);
}

std::vector<std::string> list_ports() {
  std::vector<std::string> out;
  for (std::string_view name : {"USB001", "USB002", "USB003", "LPT1"}) {
    std::string port = R"(\\.\)" + std::string(name);
    // Probes each name by opening it and closing it at once, so only ports that accept a write
    // open are listed.
    if (auto fd = open_port(port_device_path(port))) {
      ::close(*fd);
      out.push_back(port);
    }
  }
  // The list is never empty, so a picker always has a default.
  if (out.empty()) out.push_back(R"(\\.\USB001)");
  return out;
}
