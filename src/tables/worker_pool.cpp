#include "tables/worker_pool.hpp"

#include <unistd.h>

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tablesim::tables {
namespace {

// How long a thread polls before it sleeps: enough to catch the other threads finishing their
// last tables, or a caller that starts the next job at once; short, because on a shared machine
// polling takes a core from other work (longer polls measured slower there).
constexpr auto kSpinTime = std::chrono::microseconds(5);

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls `ready` for up to kSpinTime; true once it holds.
template <class Ready>
bool spin_until(Ready ready) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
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
