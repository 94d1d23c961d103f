#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tablesim::tables {

// A fixed set of threads, made once, that run one job split into parts: part 0 on the calling
// thread and part i on worker i. Threads are joined on destruction.
//
// A thread waiting for a job, or for the others to finish one, polls for up to 100 microseconds
// before it sleeps on a condition variable.
//
// A process forked from the one that made the pool has none of its threads: there run() runs
// every part on the calling thread, in order, and destruction leaves the threads alone.
class WorkerPool {
 public:
  // `parts` >= 1; makes parts - 1 threads. Throws std::system_error when a thread cannot start.
  explicit WorkerPool(std::size_t parts);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t parts() const noexcept { return workers_.size() + 1; }

  // Runs job(part) for every part and returns when all are done. If parts throw, the first
  // exception (by part number) is rethrown after all parts have ended. Not reentrant: one job at
  // a time.
  template <class Job>
  void run(Job& job) {
    run_erased(&job, [](void* erased, std::size_t part) { (*static_cast<Job*>(erased))(part); });
  }

 private:
  using Thunk = void (*)(void*, std::size_t);
  void run_erased(void* job, Thunk thunk);
  void work(std::size_t part);
  void run_part(std::size_t part) noexcept;
  bool forked() const noexcept;
  // Wakes the threads sleeping on `signal` after a change they wait for.
  void wake(std::condition_variable& signal);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::atomic<std::uint64_t> generation_{0};  // one more per job
  std::atomic<std::size_t> running_{0};       // workers still on the current job
  std::atomic<std::size_t> sleepers_{0};      // threads asleep or about to sleep
  std::atomic<bool> stopping_{false};
  void* job_ = nullptr;
  Thunk thunk_ = nullptr;
  std::vector<std::exception_ptr> errors_;
  std::vector<std::thread> workers_;
  long owner_;  // the process that made the threads
};

}  // namespace tablesim::tables
