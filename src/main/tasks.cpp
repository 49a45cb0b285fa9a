#include "main/tasks.h"

void TaskRuntime::spawn(Task task) {
  std::lock_guard lk(mu_);
  if (stop_) return;
  // Reap the threads that have ended so the list does not grow.
  std::erase_if(workers_, [](Worker& w) {
    if (!*w.done) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([this, task = std::move(task), done] {
    task(stop_);
    *done = true;
  });
  workers_.push_back({std::move(t), std::move(done)});
}

void TaskRuntime::shutdown() {
  std::vector<Worker> all;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
    all.swap(workers_);
  }
  for (Worker& w : all) w.thread.join();
}
