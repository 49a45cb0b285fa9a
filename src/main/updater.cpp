/*
 * Carries out the update steps over libcurl and POSIX calls: building and checking settings,
 * fetching manifests feed by feed, downloading the offered package, checking its signature and
 * replacing the program file. Every transfer goes through https_get, which fills a per-call
 * Transfer that the write and progress callbacks share. Through it they cap the body size, record
 * a non-2xx status, watch the stop flag and report received pieces. The expected order is
 * make_updater, check_for_update, download_update, verify_update, then install_package, which
 * writes whatever bytes it is handed.
 */
#include "main/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "main/app_config.h"

namespace {

std::string sys_text(int err) {
  return std::system_category().message(err);
}

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return scheme == "https://";
}

// State shared by https_get and the curl callbacks for one transfer. curl is set only while the
// transfer runs, and a callback that aborts the transfer leaves its reason in failure.
struct Transfer {
  size_t cap = 0;
  std::string what;  // "update manifest", "update package"
  CURL* curl = nullptr;
  const std::atomic<bool>* stop = nullptr;
  const std::function<void(size_t, std::optional<uint64_t>)>* piece = nullptr;
  std::string body;
  long bad_status = 0;
  std::string failure;  // why our callback ended the transfer
};

// cap >> 20 prints the cap in whole MiB, e.g. the manifest cap of 1 << 20 gives "1 MiB".
std::string too_large(const Transfer& t) {
  return "the " + t.what + " is larger than " + std::to_string(t.cap >> 20) + " MiB";
}

// Runs for each received piece, with size always 1 and n bytes. Checking the status here keeps an
// error page from being collected as a body. The size test uses both the announced length and the
// running total, so a body without a length is still cut off once it passes the cap.
size_t on_data(char* data, size_t, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    t->bad_status = status;
    return CURL_WRITEFUNC_ERROR;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if ((announced >= 0 && uint64_t(announced) > t->cap) || t->body.size() + n > t->cap) {
    t->failure = too_large(*t);
    return CURL_WRITEFUNC_ERROR;
  }
  // Reserves only on the first piece, when the body is still empty and a positive length was
  // announced.
  if (t->body.empty() && announced > 0) t->body.reserve(size_t(announced));
  t->body.append(data, n);
  if (t->piece && *t->piece)
    (*t->piece)(n, announced >= 0 ? std::optional<uint64_t>(uint64_t(announced)) : std::nullopt);
  return n;
}

// curl calls this periodically even while no data arrives, so a cancel also ends a stalled
// transfer. The nonzero return makes curl_easy_perform fail.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (*t->stop) {
    t->failure = "the update was cancelled";
    return 1;
  }
  return 0;
}

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body of a 2xx reply to an HTTPS GET; `status` gets a non-2xx status instead.
[[nodiscard]] Result<std::string> https_get(const UpdateSettings& s, const std::string& url,
                                            Transfer& t, long* status) {
  if (!is_https(url)) return std::unexpected("not an HTTPS address: " + url);
  init_curl();
  CURL* c = curl_easy_init();
  if (!c) return std::unexpected(std::string("cannot start a transfer"));
  t.curl = c;
  char err[CURL_ERROR_SIZE] = "";
  std::string agent = "tillvane/" + s.version;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only HTTPS is allowed, for the first request and for each of at most five redirects, with the
  // peer certificate and host name checked.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.ca_file.c_str());
  // Keeps curl's time-outs from using signals, which matters when transfers run off the main
  // thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connect_timeout_s);
  // A transfer fails when it stays below 1 byte per second for stall_timeout_s seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, s.stall_timeout_s);
  // Lets curl refuse a body whose announced size is over the cap before any of it arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.cap));
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(c);
  t.curl = nullptr;
  // A status failure returns an empty message with the code in *status, and callers word it
  // themselves. It is tested first because the write error from on_data would otherwise hide it.
  if (t.bad_status || (rc == CURLE_OK && (code < 200 || code > 299))) {
    *status = t.bad_status ? t.bad_status : code;
    return std::unexpected(std::string());
  }
  if (!t.failure.empty()) return std::unexpected(t.failure);
  if (rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large(t));
  // err holds curl's detailed message when it wrote one; otherwise the generic text for rc is
  // used.
  if (rc != CURLE_OK) return std::unexpected(std::string(*err ? err : curl_easy_strerror(rc)));
  return std::move(t.body);
}

// The running program's own file.
[[nodiscard]] Result<std::string> own_file() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return std::unexpected(sys_text(errno));
  std::string path(buf, size_t(n));
  if (path.ends_with(" (deleted)"))
    return std::unexpected("the running program's file was removed: " + path);
  return path;
}

}  // namespace

UpdateSettings update_settings_from_config() {
  UpdateSettings s;
  s.version = app_config::kVersion;
  for (std::string_view f : app_config::kUpdateFeeds) s.feeds.emplace_back(f);
  s.pubkey = app_config::kUpdatePubkey;
  // Only the CA file comes from the environment, and only when the variable is set and not empty.
  if (const char* ca = std::getenv("TILLVANE_TEST_CA"); ca && *ca) s.ca_file = ca;
  return s;
}

Result<Updater> make_updater(UpdateSettings s) {
  if (s.feeds.empty()) return std::unexpected(std::string("no update feed is configured"));
  for (const std::string& f : s.feeds)
    if (!is_https(f)) return std::unexpected("the update feed is not an HTTPS address: " + f);
  // Comparing the version with itself is only a parse check: the result is empty exactly when the
  // version is not semantic.
  if (!compare_versions(s.version, s.version))
    return std::unexpected("the program's version is not a semantic version: " + s.version);
  auto key = read_minisign_key(s.pubkey);
  if (!key) return std::unexpected(key.error());
  return Updater{std::move(s), *key};
}

// A readable manifest returns at once, whether it offers an update or none. A transfer error or an
// unreadable manifest is collected and the next feed is tried. With two failing feeds the message
// reads "<feed1>: status 503; <feed2>: ...".
Result<std::optional<UpdateOffer>> check_for_update(const Updater& u,
                                                    const std::atomic<bool>& stop) {
  std::string errors;
  for (const std::string& feed : u.s.feeds) {
    Transfer t;
    t.cap = u.s.manifest_cap;
    t.what = "update manifest";
    t.stop = &stop;
    long status = 0;
    auto body = https_get(u.s, feed, t, &status);
    std::string why;
    if (body) {
      auto offer = read_manifest(*body, u.s.version, u.s.target);
      if (offer) return offer;
      why = offer.error();
    } else {
      why = status ? "status " + std::to_string(status) : body.error();
    }
    // stop is checked only after a feed fails, so a cancel during a transfer is reported as a
    // cancellation rather than as that feed's error.
    if (stop) return std::unexpected(std::string("the update was cancelled"));
    errors += (errors.empty() ? "" : "; ") + feed + ": " + why;
  }
  return std::unexpected("could not read an update manifest (" + errors + ")");
}

Result<std::string> download_update(const Updater& u, const UpdateOffer& offer,
                                    const DownloadHooks& hooks, const std::atomic<bool>& stop) {
  Transfer t;
  t.cap = u.s.package_cap;
  t.what = "update package";
  t.stop = &stop;
  t.piece = &hooks.piece;
  long status = 0;
  auto body = https_get(u.s, offer.url, t, &status);
  if (!body) {
    if (status)
      return std::unexpected("Download request failed with status: " + std::to_string(status));
    return std::unexpected(body.error());
  }
  // done runs only after a complete 2xx body, never on failure or cancellation.
  if (hooks.done) hooks.done();
  return body;
}

Status verify_update(const Updater& u, const UpdateOffer& offer, std::string_view package) {
  auto comment = minisign_verify(u.key, offer.signature, package);
  if (!comment) return std::unexpected(comment.error());
  // The manifest's version is not signed; the package's own signed comment must name it, so an
  // older package cannot be offered as a newer version.
  std::string expected = std::string(app_config::kPackageName) + " " + offer.version;
  if (*comment != expected)
    return std::unexpected("the package is signed as \"" + *comment + "\", not as \"" + expected +
                           "\"");
  return {};
}

Result<std::string> install_package(const Updater& u, std::string_view package) {
  std::string target = u.s.install_path;
  if (target.empty()) {
    auto own = own_file();
    if (!own) return std::unexpected(own.error());
    target = *own;
  }
  // stat follows symlinks, so st_mode and the regular-file test describe the final file, while the
  // later rename replaces the entry at target itself.
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) return std::unexpected(sys_text(errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected("the installed program is not a regular file: " + target);
  // For example "/opt/app/bin" gives dir "/opt/app" and name "bin", "/bin" gives an empty dir that
  // becomes "/", and a bare "app" gives ".".
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  if (dir.empty()) dir = "/";
  std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);

  // A private folder beside the program (same file system, so the rename is atomic).
  std::string folder = dir + "/.tillvane-update-XXXXXX";
  // mkdtemp fills in the Xs in place and creates the folder readable only by its owner.
  if (!mkdtemp(folder.data())) return std::unexpected(sys_text(errno));
  std::string fresh = folder + "/" + name;
  // Removes the partial file and the folder. Callers save errno before close, so the reported
  // error is the one that failed.
  auto fail = [&](int err) {
    unlink(fresh.c_str());
    rmdir(folder.c_str());
    return std::unexpected(sys_text(err));
  };
  // O_EXCL with O_NOFOLLOW makes sure a new file is created, not an existing one or a link
  // followed. It stays 0700 until fchmod copies the old mode.
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(errno);
  size_t done = 0;
  // Loops over short writes and retries writes interrupted by a signal.
  while (done < package.size()) {
    ssize_t w = write(fd, package.data() + done, package.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int e = errno;
      close(fd);
      return fail(e);
    }
    done += size_t(w);
  }
  // Copies only the permission bits of the old file, and syncs the data so it is on disk before
  // the name points at it.
  if (fchmod(fd, st.st_mode & 0777) != 0 || fsync(fd) != 0) {
    int e = errno;
    close(fd);
    return fail(e);
  }
  if (close(fd) != 0) return fail(errno);
  if (rename(fresh.c_str(), target.c_str()) != 0) return fail(errno);
  // After the rename the folder is empty. The directory sync makes the rename itself durable, and
  // failures in these last steps are ignored because the program is already replaced.
  rmdir(folder.c_str());
  if (int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return target;
}
