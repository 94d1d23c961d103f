#include "tables/worker_pool.hpp"

#include <unistd.h>

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tablesim::tables {
namespace {

// How long a thread polls before it sleeps. First it spins on the processor for kSpinTime: enough
// to catch the other threads finishing their last tables. Then, up to kYieldTime, it polls
// between yields of the processor: long enough to cover a caller that draws the next actions
// between two steps (waking a sleeping thread costs more than a step of a few hundred tables),
// while a yield hands the core to any other thread that is ready to run on it, so that on a
// busy machine the polling takes little from other work.
constexpr auto kSpinTime = std::chrono::microseconds(5);
constexpr auto kYieldTime = std::chrono::microseconds(100);

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls `ready` for up to kYieldTime; true once it holds.
template <class Ready>
bool spin_until(Ready ready) noexcept {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      relax();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= kYieldTime) return ready();
    if (waited >= kSpinTime) std::this_thread::yield();
  }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t parts)
    : errors_(parts == 0 ? 1 : parts), owner_(static_cast<long>(::getpid())) {
  workers_.reserve(errors_.size() - 1);
  try {
    for (std::size_t part = 1; part < errors_.size(); ++part) {
      workers_.emplace_back([this, part] { work(part); });
    }
  } catch (...) {
    stopping_.store(true);
    wake(start_);
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

bool WorkerPool::forked() const noexcept { return static_cast<long>(::getpid()) != owner_; }

WorkerPool::~WorkerPool() {
  if (forked()) {
    // The threads belong to the parent process: they can be neither joined nor destroyed here,
    // so their handles are left to the end of the process.
    new std::vector<std::thread>(std::move(workers_));
    return;
  }
  stopping_.store(true);
  wake(start_);
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::wake(std::condition_variable& signal) {
  // A sleeper counts itself in before it checks its condition under the mutex; the change was
  // stored before this load (both sequentially consistent), so either it sees the change or it
  // is counted here and gets the notification.
  if (sleepers_.load() == 0) return;
  { std::lock_guard lock(mutex_); }
  signal.notify_all();
}

void WorkerPool::run_part(std::size_t part) noexcept {
  try {
    thunk_(job_, part);
  } catch (...) {
    errors_[part] = std::current_exception();
  }
}

void WorkerPool::run_erased(void* job, Thunk thunk) {
  for (std::exception_ptr& error : errors_) error = nullptr;
  job_ = job;
  thunk_ = thunk;
  if (forked()) {
    for (std::size_t part = 0; part < errors_.size(); ++part) run_part(part);
    for (std::exception_ptr& error : errors_) {
      if (error) std::rethrow_exception(error);
    }
    return;
  }
  if (!workers_.empty()) {
    running_.store(workers_.size());
    generation_.fetch_add(1);  // publishes job_, thunk_ and the cleared errors
    wake(start_);
  }
  run_part(0);
  if (!workers_.empty()) {
    const auto done = [this] { return running_.load() == 0; };
    if (!spin_until(done)) {
      std::unique_lock lock(mutex_);
      sleepers_.fetch_add(1);
      done_.wait(lock, done);
      sleepers_.fetch_sub(1);
    }
  }
  for (std::exception_ptr& error : errors_) {
    if (error) std::rethrow_exception(error);
  }
}

void WorkerPool::work(std::size_t part) {
  std::uint64_t seen = 0;
  for (;;) {
    const auto ready = [&] { return stopping_.load() || generation_.load() != seen; };
    if (!spin_until(ready)) {
      std::unique_lock lock(mutex_);
      sleepers_.fetch_add(1);
      start_.wait(lock, ready);
      sleepers_.fetch_sub(1);
    }
    if (stopping_.load()) return;
    seen = generation_.load();
    run_part(part);
    if (running_.fetch_sub(1) == 1) wake(done_);
  }
}

}  // namespace tablesim::tables
