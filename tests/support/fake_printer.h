// Printers for tests on 127.0.0.1: a network printer that records the bytes of each connection,
// one that resets every connection it takes, and a listener whose backlog is full so a connect to
// it hangs.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline int listen_loopback(int backlog, uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, backlog) != 0)
    return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Accepts connections one after the other and keeps what each sent until it closed. After
// `accept_limit` connections it stops listening, so later connects are refused (deterministically
// only for documents larger than the socket buffers: smaller ones may be queued by the kernel
// before the listener closes).
class FakePrinter {
 public:
  explicit FakePrinter(int accept_limit = -1) : limit_(accept_limit) {
    listen_fd_ = listen_loopback(16, &port_);
    if (limit_ == 0) stop_listening();
    thread_ = std::thread([this] { run(); });
  }
  ~FakePrinter() {
    stop_ = true;
    thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

  // The documents of the first n finished connections (fewer when they do not come in 10 s).
  std::vector<std::string> wait_for(size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return docs_.size() >= n; });
    return docs_;
  }
  std::vector<std::string> docs() {
    std::lock_guard lk(mu_);
    return docs_;
  }

 private:
  void run() {
    int accepted = 0;
    while (!stop_) {
      if (listen_fd_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Before reading: a sender whose document outgrows the socket buffers cannot finish this
      // connection, and so cannot start the next, before the listener is gone.
      if (++accepted == limit_) stop_listening();
      std::string doc;
      char buf[4096];
      for (;;) {
        ssize_t k = ::read(c, buf, sizeof buf);
        if (k <= 0) break;
        doc.append(buf, static_cast<size_t>(k));
      }
      ::close(c);
      std::lock_guard lk(mu_);
      docs_.push_back(std::move(doc));
      cv_.notify_all();
    }
  }

  void stop_listening() {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }

  int limit_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> docs_;
  std::thread thread_;
};

// Accepts each connection and resets it at once (linger 0), as a printer that drops a job does.
class ResettingPrinter {
 public:
  ResettingPrinter() {
    listen_fd_ = listen_loopback(16, &port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(c);
      }
    });
  }
  ~ResettingPrinter() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A listener that never accepts, with its queue filled: the kernel drops further SYNs, so a
// connect to it waits until the caller's time-out.
class HangingPrinter {
 public:
  HangingPrinter() {
    listen_fd_ = listen_loopback(0, &port_);
    for (int i = 0; i < 8; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(c);
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 300) == 0) break;  // this one hangs: the queue is full
    }
  }
  ~HangingPrinter() {
    for (int c : fillers_) ::close(c);
    ::close(listen_fd_);
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};
