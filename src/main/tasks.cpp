/*
 * TaskRuntime gives each task its own thread and reaps finished ones on the next spawn;
 * SerialWorker drains a queue on one lazily started thread.
 */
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
  // Shared because Worker moves inside the vector; it is set only after the task returns, so
  // reaping joins only threads past their task.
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

void SerialWorker::post(Job job) {
  std::lock_guard lk(mu_);
  if (stop_) return;
  queue_.push_back(std::move(job));
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_one();
}

void SerialWorker::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [this] { return stop_ || !queue_.empty(); });
    // Stop wins over queued jobs: anything still in the queue is never run.
    if (stop_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the job runs, so post can queue more meanwhile.
    lk.unlock();
    job(stop_);
    job = nullptr;  // what it holds goes before the next job starts
    lk.lock();
  }
}

void SerialWorker::shutdown() {
  std::deque<Job> dropped;
  {
    std::lock_guard lk(mu_);
    stop_ = true;
    // The dropped jobs are destroyed after the lock is released.
    dropped.swap(queue_);
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}
