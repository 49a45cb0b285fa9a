// The worker runtime of the commands that answer later: each task runs on a thread of its own, so
// the event loop keeps serving other calls. Threads start on first use; shutdown() (also run by
// the destructor) asks every task to stop and waits for all of them. SerialWorker is one thread
// taking its jobs in the order posted, for work that must neither overlap nor reorder.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TaskRuntime {
 public:
  using Task = std::function<void(const std::atomic<bool>& stop)>;
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime() { shutdown(); }

  // A task should end soon once `stop` is set. After shutdown nothing is started.
  void spawn(Task task);
  void shutdown();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::vector<Worker> workers_;
  std::atomic<bool> stop_{false};
};

class SerialWorker {
 public:
  using Job = std::function<void(const std::atomic<bool>& stop)>;
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  ~SerialWorker() { shutdown(); }

  // The thread starts with the first job. After shutdown nothing is taken.
  void post(Job job);
  // Drops the jobs not started, sets `stop` for the one running and waits for it.
  void shutdown();

 private:
  void run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};
