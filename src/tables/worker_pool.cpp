#include "tables/worker_pool.hpp"

#include <unistd.h>

namespace tablesim::tables {

WorkerPool::WorkerPool(std::size_t parts)
    : errors_(parts == 0 ? 1 : parts), owner_(static_cast<long>(::getpid())) {
  workers_.reserve(errors_.size() - 1);
  try {
    for (std::size_t part = 1; part < errors_.size(); ++part) {
      workers_.emplace_back([this, part] { work(part); });
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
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
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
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
    {
      std::lock_guard lock(mutex_);
      running_ = workers_.size();
      ++generation_;
    }
    start_.notify_all();
  }
  run_part(0);
  if (!workers_.empty()) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }
  for (std::exception_ptr& error : errors_) {
    if (error) std::rethrow_exception(error);
  }
}

void WorkerPool::work(std::size_t part) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    run_part(part);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = --running_ == 0;
    }
    if (last) done_.notify_one();
  }
}

}  // namespace tablesim::tables
