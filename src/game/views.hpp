#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

// What the seat to act may see: an independent copy that refers to nothing in the game.
struct Environment {
  TableCards table_cards;                         // 0, 3, 4 or 5, in the order dealt
  DealtPlayer current_player;                     // the seat to act, hole cards included
  std::vector<DealtPlayerVisible> player_states;  // the other seats in play, in turn order
  HistorySnapshot game_history;                   // one list per round so far, shared, read-only
  std::uint64_t pot = 0;
  std::uint64_t minimum_bet = 0;
  std::uint64_t expected_bet = 0;

  friend bool operator==(const Environment&, const Environment&) = default;
};

}  // namespace tablesim
