#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "rules/card.hpp"

namespace tablesim::tables {

// Two hole cards per seat and five table cards come out of one 52-card deck.
inline constexpr std::size_t kMaxSeats = (kCardCount - 5) / 2;
inline constexpr std::size_t kStreetCount = 4;  // preflop, flop, turn, river
// Actions kept per betting round for the observation: the most recent ones.
inline constexpr std::size_t kHistoryWidth = 8;
inline constexpr std::uint8_t kNoSeat = 0xFF;

enum class Street : std::uint8_t { Preflop = 0, Flop = 1, Turn = 2, River = 3 };

// An action as the rules applied it (a rejected raise is a Fold).
enum class Move : std::uint8_t { Fold = 1, Call = 2, Raise = 3 };

// The most recent kHistoryWidth actions of one betting round, oldest first. Kept as fixed-width
// columns, unused entries 0, so that the encoder copies them without looking at the count.
class RoundLog {
 public:
  void clear() noexcept {
    count_ = 0;
    seat_.fill(0);
    move_.fill(0);
    amount_.fill(0.0);
  }
  // `seat` is the hand seat that acted; `amount` the raise amount (ignored for other moves).
  void add(std::size_t seat, Move move, std::uint64_t amount) noexcept {
    std::size_t at = count_;
    if (at >= kHistoryWidth) {  // drop the oldest
      at = kHistoryWidth - 1;
      std::copy(seat_.begin() + 1, seat_.end(), seat_.begin());
      std::copy(move_.begin() + 1, move_.end(), move_.begin());
      std::copy(amount_.begin() + 1, amount_.end(), amount_.begin());
    }
    seat_[at] = static_cast<std::int32_t>(seat + 1);
    move_[at] = static_cast<std::int32_t>(move);
    amount_[at] = move == Move::Raise ? static_cast<double>(amount) : 0.0;
    ++count_;
  }
  // Actions in this round so far, kept or not.
  std::uint32_t count() const noexcept { return count_; }
  std::size_t kept() const noexcept { return count_ < kHistoryWidth ? count_ : kHistoryWidth; }
  // Kept action i (i < kept()): the hand seat that acted, the move, the raise amount in chips (0
  // for other moves).
  std::size_t seat(std::size_t i) const noexcept { return static_cast<std::size_t>(seat_[i] - 1); }
  Move move(std::size_t i) const noexcept { return static_cast<Move>(move_[i]); }
  double amount(std::size_t i) const noexcept { return amount_[i]; }

  // The columns, kHistoryWidth entries each: hand seat + 1, move code, raise amount; 0 past kept().
  const std::array<std::int32_t, kHistoryWidth>& seat_column() const noexcept { return seat_; }
  const std::array<std::int32_t, kHistoryWidth>& move_column() const noexcept { return move_; }
  const std::array<double, kHistoryWidth>& amount_column() const noexcept { return amount_; }

 private:
  std::array<std::int32_t, kHistoryWidth> seat_{};
  std::array<std::int32_t, kHistoryWidth> move_{};
  std::array<double, kHistoryWidth> amount_{};
  std::uint32_t count_ = 0;
};

struct SeatState {
  std::uint64_t stack = 0;      // chips behind (the final balance once the hand is finished)
  std::uint64_t committed = 0;  // chips put into the pot during the hand
  bool folded = false;
  std::array<Card, 2> hole{};
};

// Everything the encoder and the legal-action rules read about one hand, in plain values that any
// rule set can fill. Seats are hand seats: 0 is the first seat of the hand (it posts the larger
// forced bet), seat_count - 1 the last.
struct TableState {
  std::uint8_t seat_count = 0;
  std::uint8_t actor = kNoSeat;  // hand seat to act; kNoSeat once finished
  Street street = Street::Preflop;
  bool finished = false;
  std::uint8_t board_size = 0;
  std::array<Card, 5> board{};
  std::uint64_t pot = 0;
  std::uint64_t bet_level = 0;  // the committed total a seat must reach to stay in
  std::uint64_t minimum_bet = 0;
  std::array<SeatState, kMaxSeats> seats{};
  std::array<RoundLog, kStreetCount> history{};
};

}  // namespace tablesim::tables
