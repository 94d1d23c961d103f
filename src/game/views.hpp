#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/history.hpp"
#include "game/player.hpp"
#include "rules/card.hpp"

namespace tablesim {

// The community cards of a hand, at most five, held inline.
class TableCards {
 public:
  static constexpr std::size_t kCapacity = 5;

  TableCards() = default;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Card* begin() const noexcept { return cards_.data(); }
  const Card* end() const noexcept { return cards_.data() + size_; }
  const Card& operator[](std::size_t i) const noexcept { return cards_[i]; }
  operator std::span<const Card>() const noexcept { return {cards_.data(), size_}; }

  // Requires size() < kCapacity.
  void push_back(Card card) noexcept { cards_[size_++] = card; }

  friend bool operator==(const TableCards& a, const TableCards& b) noexcept {
    return std::ranges::equal(a, b);
  }

 private:
  std::array<Card, kCapacity> cards_{};
  std::uint8_t size_ = 0;
};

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
  SeatStates(SeatIds ids, std::size_t count) : ids_(std::move(ids)) {
    if (count > kInlineSeats) spilled_.reserve(count);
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
    if (spilled_.capacity() == 0) {
      inline_[size_] = e;
    } else {
      spilled_.push_back(e);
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
    return spilled_.capacity() == 0 ? inline_[i] : spilled_[i];
  }

  SeatIds ids_;
  std::array<Entry, kInlineSeats> inline_{};
  std::vector<Entry> spilled_;  // all entries, for a table larger than kInlineSeats + 1
  std::size_t size_ = 0;
};

// What the seat to act may see: an independent copy that refers to nothing in the game.
struct Environment {
  TableCards table_cards;        // 0, 3, 4 or 5, in the order dealt
  DealtPlayer current_player;    // the seat to act, hole cards included
  SeatStates player_states;      // the other seats in play, in turn order
  HistorySnapshot game_history;  // one list per round so far, shared, read-only
  std::uint64_t pot = 0;
  std::uint64_t minimum_bet = 0;
  std::uint64_t expected_bet = 0;

  friend bool operator==(const Environment&, const Environment&) = default;
};

}  // namespace tablesim
