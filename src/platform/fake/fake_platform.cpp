/*
 * Test doubles for the platform and its main window that record each request in one shared log and
 * change fake state instead of real windows. Every FakeWindow operation goes through step, which
 * logs the name and fails when that name is in failing; state changes only on success.
 * FakePlatform also queues posted work, which run_until runs on the calling thread.
 */
#include "platform/fake/fake_platform.h"

// Logs even a failing operation, so tests see attempts as well as successes.
Status FakeWindow::step(const std::string& op) {
  if (log) log->push_back(op);
  if (failing.count(op)) return std::unexpected(op + " failed");
  return {};
}

Status FakeWindow::show() {
  auto r = step("show");
  if (r) visible = true;
  return r;
}
Status FakeWindow::unminimize() {
  auto r = step("unminimize");
  if (r) minimized = false;
  return r;
}
Status FakeWindow::focus() {
  auto r = step("focus");
  if (r) focused = true;
  return r;
}
Status FakeWindow::minimize() {
  auto r = step("minimize");
  // Minimizing and hiding both also clear focus.
  if (r) minimized = true, focused = false;
  return r;
}
Status FakeWindow::hide() {
  auto r = step("hide");
  if (r) visible = false, focused = false;
  return r;
}
Result<bool> FakeWindow::is_maximized() {
  auto r = step("is_maximized");
  if (!r) return std::unexpected(r.error());
  return maximized;
}
Status FakeWindow::maximize() {
  auto r = step("maximize");
  if (r) maximized = true;
  return r;
}
Status FakeWindow::unmaximize() {
  auto r = step("unmaximize");
  if (r) maximized = false;
  return r;
}
Status FakeWindow::set_zoom(double factor) {
  auto r = step("set_zoom");
  if (r) zoom = factor;
  return r;
}
// Calls done at once, on the caller's thread, with the result of the step.
void FakeWindow::clear_web_data(std::function<void(Status)> done) {
  done(step("clear_web_data"));
}

void FakePlatform::emit(std::string_view event, std::string_view payload_json) {
  log.push_back("emit " + std::string(event) + " " + std::string(payload_json));
}

Status FakePlatform::open_folder(const std::string& folder) {
  log.push_back("open " + folder);
  // The request is logged before open_fails is checked, so a failed open still appears in the log.
  if (open_fails) return std::unexpected("No such file or directory");
  return {};
}

// Only records the code; the process keeps running.
void FakePlatform::exit(int code) {
  log.push_back("exit " + std::to_string(code));
  exit_code = code;
}

void FakePlatform::restart(const std::string& exe) {
  log.push_back("restart " + exe);
  restart_exe = exe;
}

// The lock covers only the push. Notifying after unlocking lets the waiting run_until take the
// lock at once.
void FakePlatform::post(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    posted_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// Each posted function runs with the lock released, so it may post more work without deadlock.
// done is checked before each wait, and once more when the deadline passes with nothing queued.
bool FakePlatform::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [this] { return !posted_.empty(); })) return done();
    auto fn = std::move(posted_.front());
    posted_.pop_front();
    lk.unlock();
    fn();
  }
}
