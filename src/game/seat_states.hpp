// The seats of a hand as a view holds them: shared identifiers and a list of balances.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/player.hpp"

namespace tablesim {

// The identifiers of a hand's seats in seat order. They never change during a hand, so the hand
// and all of its views share one immutable copy.
class SeatIds {
 public:
  SeatIds() = default;
  explicit SeatIds(std::vector<std::string> ids)
      : ids_(std::make_shared<const std::vector<std::string>>(std::move(ids))) {}

  // Requires seat < the number of seats.
  const std::string& operator[](std::size_t seat) const noexcept { return (*ids_)[seat]; }

  friend bool operator==(const SeatIds& a, const SeatIds& b) noexcept {
    if (a.ids_ == b.ids_) return true;
    return a.ids_ && b.ids_ && *a.ids_ == *b.ids_;
  }

 private:
  std::shared_ptr<const std::vector<std::string>> ids_;
};

// The other seats still in the hand as the seat to act sees them, in turn order. Holds each seat's
// place and two balances; the identifier is looked up when an entry is read. Up to kInlineSeats
// entries are held inline, so a view of a table of that size allocates nothing.
class SeatStates {
 public:
  static constexpr std::size_t kInlineSeats = 8;

  SeatStates() = default;
  // Room for `count` entries. May throw std::bad_alloc when count > kInlineSeats.
  SeatStates(SeatIds ids, std::size_t count)
      : ids_(std::move(ids)), spilled_(count > kInlineSeats) {
    if (spilled_) spilled_entries_.reserve(count);
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // Entry i as a visible seat (a copy of its identifier and balances). Requires i < size().
  DealtPlayerVisible operator[](std::size_t i) const {
    const Entry& e = entry(i);
    return DealtPlayerVisible{ids_[e.seat], e.remaining_balance, e.committed_balance};
  }

  // Requires fewer entries than the count given to the constructor.
  void push_back(std::size_t seat, const DealtPlayer& player) noexcept {
    const Entry e{static_cast<std::uint32_t>(seat), player.remaining_balance,
                  player.committed_balance};
    if (spilled_) {
      spilled_entries_.push_back(e);
    } else {
      inline_entries_[size_] = e;
    }
    ++size_;
  }

  friend bool operator==(const SeatStates& a, const SeatStates& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  struct Entry {
    std::uint32_t seat;
    std::uint64_t remaining_balance;
    std::uint64_t committed_balance;
  };
  const Entry& entry(std::size_t i) const noexcept {
    return spilled_ ? spilled_entries_[i] : inline_entries_[i];
  }

  SeatIds ids_;
  // Whether the entries live in spilled_entries_ (more than kInlineSeats were asked for) rather
  // than inline_entries_. Fixed at construction.
  bool spilled_ = false;
  std::array<Entry, kInlineSeats> inline_entries_{};
  std::vector<Entry> spilled_entries_;
  std::size_t size_ = 0;
};

}  // namespace tablesim
