/*
 * Reads a whole regular file into a string, refusing anything that is not a regular file or is
 * larger than cap bytes. Errors are given as the system's message text.
 */
#include "main/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

std::string sys_text(int err) {
  return std::system_category().message(err);
}

}  // namespace

Result<std::string> read_regular_file(const std::string& path, size_t cap) {
  // O_NOFOLLOW fails on a final symlink, and O_NONBLOCK keeps a FIFO from blocking the open before
  // fstat rejects it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(sys_text(errno));
  // Closes the descriptor on every return path.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const std::string too_large = "larger than " + std::to_string(cap) + " bytes";
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(sys_text(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > cap) return std::unexpected(too_large);
  // One byte beyond the cap tells a file that grew since fstat.
  std::string out(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    // E.g. with cap 100 and st_size 10, the buffer starts at 11 bytes. If the file grew, it
    // doubles up to at most 101, and filling all 101 bytes fails as too large.
    if (got == out.size()) {
      if (out.size() > cap) return std::unexpected(too_large);
      out.resize(std::min(out.size() * 2, cap + 1));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sys_text(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Trims to the bytes actually read, which can be fewer than st_size if the file shrank.
  out.resize(got);
  return out;
}
