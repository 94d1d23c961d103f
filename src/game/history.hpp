// The record of a hand's actions: one list per betting round, appended to and shared by views.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "game/action.hpp"

namespace tablesim {

// One applied action: the action as the game applied it (a rejected raise is recorded as a
// fold) and a copy of the acting seat's identifier.
struct ActionHistory {
  Action action;
  std::string player_id;

  friend bool operator==(const ActionHistory&, const ActionHistory&) = default;
};

// The actions of one betting round, in the order applied.
using RoundHistory = std::vector<ActionHistory>;

inline constexpr std::size_t kRoundCount = 4;  // preflop, flop, turn, river

class HistorySnapshot;

// The round histories of one hand: one list per betting round so far, the last being the
// current round's. Entries are only ever appended, which lets snapshot() share the storage
// instead of copying it. Copies of a HandHistory are deep: two copies never share storage, so
// each can go on independently.
class HandHistory {
 public:
  HandHistory() : rounds_(std::make_shared<Rounds>()) {}
  HandHistory(const HandHistory& other)
      : rounds_(std::make_shared<Rounds>(*other.rounds_)), count_(other.count_) {}
  HandHistory& operator=(const HandHistory& other) {
    if (this != &other) *this = HandHistory(other);
    return *this;
  }
  HandHistory(HandHistory&&) noexcept = default;
  HandHistory& operator=(HandHistory&&) noexcept = default;

  // The round histories so far, in round order (1 to 4 lists).
  std::span<const RoundHistory> rounds() const noexcept { return {rounds_->data(), count_}; }

  // Makes room for one more entry in the current round, so that the next append() cannot fail.
  // May throw std::bad_alloc, changing nothing visible. Moving the entries to a larger buffer is
  // safe for snapshots: they find the buffer through the shared storage when they are read.
  void reserve_entry() {
    RoundHistory& round = current();
    if (round.size() == round.capacity())
      round.reserve(std::max<std::size_t>(16, 2 * round.size()));
  }
  // Appends to the current round. Requires the room that reserve_entry() makes.
  //
  // Snapshots (and so every Environment handed out) share this storage: an entry, once
  // appended, must never be changed or removed, and nothing but append() and start_round() may
  // write here. That is what keeps each snapshot showing exactly the history it was taken with.
  void append(ActionHistory&& entry) noexcept { current().push_back(std::move(entry)); }
  // Starts the next round's empty list. Requires fewer than four rounds so far.
  void start_round() noexcept { ++count_; }

  // A view of the history as it stands now, sharing its storage. Cannot fail.
  HistorySnapshot snapshot() const noexcept;

  friend bool operator==(const HandHistory& a, const HandHistory& b) {
    return std::ranges::equal(a.rounds(), b.rounds());
  }

 private:
  using Rounds = std::array<RoundHistory, kRoundCount>;
  friend class HistorySnapshot;

  RoundHistory& current() noexcept { return (*rounds_)[count_ - 1]; }

  std::shared_ptr<Rounds> rounds_;
  std::size_t count_ = 1;
};

// The round histories of a hand as they stood when the snapshot was taken. It shares storage
// with the hand, whose later entries it never shows, and stays valid after the hand is gone.
// Must be read on the thread that changes the hand, or while nothing changes it.
class HistorySnapshot {
 public:
  HistorySnapshot() = default;

  // Number of rounds (0 only for a default-made snapshot).
  std::size_t size() const noexcept { return count_; }
  // Round `i`'s entries (i < size()).
  std::span<const ActionHistory> operator[](std::size_t i) const noexcept {
    return {(*rounds_)[i].data(), sizes_[i]};
  }

  friend bool operator==(const HistorySnapshot& a, const HistorySnapshot& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!std::ranges::equal(a[i], b[i])) return false;
    }
    return true;
  }

 private:
  friend class HandHistory;

  std::shared_ptr<const HandHistory::Rounds> rounds_;
  std::array<std::uint32_t, kRoundCount> sizes_{};
  std::size_t count_ = 0;
};

inline HistorySnapshot HandHistory::snapshot() const noexcept {
  HistorySnapshot snapshot;
  snapshot.rounds_ = rounds_;
  snapshot.count_ = count_;
  for (std::size_t i = 0; i < count_; ++i) {
    snapshot.sizes_[i] = static_cast<std::uint32_t>((*rounds_)[i].size());
  }
  return snapshot;
}

}  // namespace tablesim
