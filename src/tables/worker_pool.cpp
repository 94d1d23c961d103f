#include "tables/worker_pool.hpp"

namespace tablesim::tables {

WorkerPool::WorkerPool(std::size_t parts) : errors_(parts == 0 ? 1 : parts) {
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

WorkerPool::~WorkerPool() {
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
