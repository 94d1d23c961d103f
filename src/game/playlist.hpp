// The seat rotation: whose turn it is, who has played, who has folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/messages.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {

// The seat rotation of a hand: a generic container that hands out turns in order.
//
// Every item is in exactly one of three containers:
//   queue   - waiting for its turn in the current pass; the front item's turn is now;
//   played  - had its turn in the current pass and is still in play, in turn order;
//   removed - taken out of play, in order of removal; never put back.
//
// Items live at fixed places in `items_` and never move; the containers hold positions. The
// items in play sit in one ring of positions, the queue followed directly by the played items,
// so a turn moves one position and requeue() only reinterprets the ring. After construction
// nothing allocates: next() and requeue() cannot fail for lack of memory.
template <class T>
class Playlist {
 public:
  // All items in the queue in the given order; played and removed empty.
  explicit Playlist(std::vector<T> items)
      : items_(std::move(items)), ring_(items_.size()), queue_size_(items_.size()) {
    for (std::size_t i = 0; i < items_.size(); ++i) ring_[i] = static_cast<Position>(i);
    removed_.reserve(items_.size());
  }

  // Makes the playlist anew as the constructor would with `count` items, item i being make(i),
  // reusing its storage: allocates only to grow it. Throws std::bad_alloc, the playlist then
  // being empty; `make` must not throw.
  template <class Make>
  void refill(std::size_t count, Make&& make) {
    items_.clear();
    ring_.clear();
    removed_.clear();
    head_ = queue_size_ = played_size_ = 0;
    items_.reserve(count);
    ring_.reserve(count);
    removed_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      items_.push_back(make(i));
      ring_.push_back(static_cast<Position>(i));
    }
    queue_size_ = count;
  }

  // Gives the front item of the queue its turn: `decide(T&)` may change the item and answers
  // true to keep it (to the back of played) or false to remove it (to the back of removed).
  // Returns the answer. Throws InternalError(kNoNextItem) when the queue is empty. If `decide`
  // throws, no item changes container.
  template <class Decide>
  bool next(Decide&& decide) {
    if (queue_size_ == 0) throw InternalError(kNoNextItem);
    const Position front = ring_[head_];
    const bool keep = decide(items_[front]);
    head_ = wrap(head_ + 1);
    --queue_size_;
    if (keep) {
      ring_[wrap(head_ + queue_size_ + played_size_)] = front;
      ++played_size_;
    } else {
      removed_.push_back(front);  // capacity reserved for every item: never reallocates
    }
    return keep;
  }

  // Moves every played item, in order, to the back of the queue.
  void requeue() noexcept {
    queue_size_ += played_size_;
    played_size_ = 0;
  }

  // Splits into (queue then played, removed), each in order.
  std::pair<std::vector<T>, std::vector<T>> into_lists() && {
    std::pair<std::vector<T>, std::vector<T>> lists;
    lists.first.reserve(in_play_size());
    lists.second.reserve(removed_.size());
    for (std::size_t i = 0; i < in_play_size(); ++i) lists.first.push_back(std::move(in_play(i)));
    for (Position p : removed_) lists.second.push_back(std::move(items_[p]));
    return lists;
  }

  std::size_t queue_size() const noexcept { return queue_size_; }
  std::size_t played_size() const noexcept { return played_size_; }
  std::size_t removed_size() const noexcept { return removed_.size(); }
  // Items still in play: queue plus played.
  std::size_t in_play_size() const noexcept { return queue_size_ + played_size_; }
  std::size_t size() const noexcept { return items_.size(); }

  // In-play item i in turn order: the queue (front first), then played. Requires i <
  // in_play_size().
  const T& in_play(std::size_t i) const noexcept { return items_[ring_[wrap(head_ + i)]]; }
  T& in_play(std::size_t i) noexcept { return items_[ring_[wrap(head_ + i)]]; }
  // Where in-play item i stood in the list given to the constructor. Requires i < in_play_size().
  std::size_t position_in_play(std::size_t i) const noexcept { return ring_[wrap(head_ + i)]; }
  // Queue item i (0 = the item whose turn it is). Requires i < queue_size().
  const T& queue_at(std::size_t i) const noexcept { return in_play(i); }
  // Played item i in turn order. Requires i < played_size().
  const T& played_at(std::size_t i) const noexcept { return in_play(queue_size_ + i); }
  // Removed item i in order of removal. Requires i < removed_size().
  const T& removed_at(std::size_t i) const noexcept { return items_[removed_[i]]; }
  T& removed_at(std::size_t i) noexcept { return items_[removed_[i]]; }
  // Where removed item i stood in the list given to the constructor. Requires i < removed_size().
  std::size_t position_removed(std::size_t i) const noexcept { return removed_[i]; }
  // The item that stood at `position` in the list given to the constructor, in whichever
  // container it is now. Requires position < size().
  const T& at_position(std::size_t position) const noexcept { return items_[position]; }
  // Whether the item at `position` has been removed. Requires position < size().
  bool is_removed(std::size_t position) const noexcept {
    for (Position p : removed_) {
      if (p == position) return true;
    }
    return false;
  }

  // Equal when the items and their places in the containers are the same.
  friend bool operator==(const Playlist&, const Playlist&) = default;

 private:
  using Position = std::uint32_t;

  std::size_t wrap(std::size_t i) const noexcept {
    return i >= ring_.size() ? i - ring_.size() : i;
  }

  std::vector<T> items_;
  std::vector<Position> ring_;  // in-play positions from head_: queue_size_ then played_size_
  std::vector<Position> removed_;
  std::size_t head_ = 0;
  std::size_t queue_size_ = 0;
  std::size_t played_size_ = 0;
};

}  // namespace tablesim
