#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tables/table_state.hpp"

namespace tablesim::tables {

// The observation of one seat: a fixed-size float32 vector for a table of `width` seats. Chip
// figures are chips times `chip_scale` (1 / minimum_bet, or 1 for raw chips). Slots, in order:
//
//   hole        52  one-hot of the seat's two hole cards, index (value - 2) * 4 + suit, where
//                   suits are 0 H, 1 D, 2 C, 3 S and values 2 .. 14 (ace)
//   board       52  one-hot of the table cards, same index
//   street       4  one-hot: preflop, flop, turn, river
//   position     1  the seat's place in the hand: 0 is the first seat (posts twice the minimum
//                   bet), seat_count - 1 the last
//   seat_count   1  seats dealt into the hand
//   to_act       1  1 when this seat is the one to act
//   seats  4*width  per seat, the observer first and then the following seats of the hand in
//                   seat order: stack, committed (chips put in this hand), folded, all-in
//                   (stack 0, not folded); slots past seat_count are 0
//   pot          1
//   to_call      1  chips a call adds for this seat
//   can_raise    1
//   min_raise    1  the smallest raise amount n of "RAISE n" (0 when no raise is possible)
//   max_raise    1  the largest (0 when no raise is possible)
//   history  4*3*kHistoryWidth  per street (preflop first), its last kHistoryWidth actions
//                   oldest first, in three columns of kHistoryWidth: the acting seat relative to
//                   the observer + 1 (1 is the observer), the move (1 fold, 2 call, 3 raise), the
//                   raise amount; unused entries are 0
class ObservationLayout {
 public:
  struct Field {
    std::string_view name;
    std::size_t start;
    std::size_t length;
  };
  static constexpr std::size_t kFieldCount = 13;
  static constexpr std::size_t kSeatFeatures = 4;
  static constexpr std::size_t kActionFeatures = 3;

  static constexpr std::size_t kHole = 0;
  static constexpr std::size_t kBoard = 52;
  static constexpr std::size_t kStreet = 104;
  static constexpr std::size_t kPosition = 108;
  static constexpr std::size_t kSeatCount = 109;
  static constexpr std::size_t kToAct = 110;
  static constexpr std::size_t kSeats = 111;

  explicit constexpr ObservationLayout(std::size_t width) noexcept : width_(width) {}

  constexpr std::size_t width() const noexcept { return width_; }
  constexpr std::size_t pot() const noexcept { return kSeats + kSeatFeatures * width_; }
  constexpr std::size_t to_call() const noexcept { return pot() + 1; }
  constexpr std::size_t can_raise() const noexcept { return pot() + 2; }
  constexpr std::size_t min_raise() const noexcept { return pot() + 3; }
  constexpr std::size_t max_raise() const noexcept { return pot() + 4; }
  constexpr std::size_t history() const noexcept { return pot() + 5; }
  constexpr std::size_t size() const noexcept {
    return history() + kStreetCount * kHistoryWidth * kActionFeatures;
  }

  constexpr std::array<Field, kFieldCount> fields() const noexcept {
    return {{{"hole", kHole, 52},
             {"board", kBoard, 52},
             {"street", kStreet, 4},
             {"position", kPosition, 1},
             {"seat_count", kSeatCount, 1},
             {"to_act", kToAct, 1},
             {"seats", kSeats, kSeatFeatures * width_},
             {"pot", pot(), 1},
             {"to_call", to_call(), 1},
             {"can_raise", can_raise(), 1},
             {"min_raise", min_raise(), 1},
             {"max_raise", max_raise(), 1},
             {"history", history(), kStreetCount * kHistoryWidth * kActionFeatures}}};
  }

 private:
  std::size_t width_;
};

// Writes the observation of hand seat `seat` of a running hand into out[0 .. layout.size()).
// Requires seat < state.seat_count <= layout.width().
void encode_observation(const TableState& state, std::size_t seat, const ObservationLayout& layout,
                        double chip_scale, float* out) noexcept;

}  // namespace tablesim::tables
