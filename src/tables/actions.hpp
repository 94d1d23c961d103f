#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/action.hpp"
#include "tables/table_state.hpp"

namespace tablesim::tables {

// What the seat can do now. A "RAISE n" with min_raise <= n <= max_raise is applied as a raise;
// any other raise amount is applied as a fold.
struct LegalActions {
  std::uint64_t to_call = 0;  // chips a call adds: the gap to the bet level, capped by the stack
  bool free = true;           // nothing to call: the seat is level with the bet level
  bool can_raise = false;
  std::uint64_t min_raise = 0;  // meaningful only when can_raise
  std::uint64_t max_raise = 0;
};

// Under tablesim's rules: a raise by n lifts the bet level by n, needs n >= minimum_bet, and the
// seat must pay the new level out of its stack.
constexpr LegalActions legal_actions(std::uint64_t stack, std::uint64_t committed,
                                     std::uint64_t bet_level, std::uint64_t minimum_bet) noexcept {
  const std::uint64_t owed = bet_level > committed ? bet_level - committed : 0;
  LegalActions legal;
  legal.to_call = owed < stack ? owed : stack;
  legal.free = owed == 0;
  if (stack >= owed && stack - owed >= minimum_bet) {
    legal.can_raise = true;
    legal.min_raise = minimum_bet;
    legal.max_raise = stack - owed;
  }
  return legal;
}

inline LegalActions legal_actions(const TableState& state, std::size_t seat) noexcept {
  const SeatState& s = state.seats[seat];
  return legal_actions(s.stack, s.committed, state.bet_level, state.minimum_bet);
}

// The discrete actions: 0 fold, 1 check/call, 2 .. 1+k raises of fraction i of the pot (rounded
// down, then clamped into [min_raise, max_raise]), 2+k all-in (the largest raise). Raises and
// all-in are legal only when a raise is; fold only when there is something to call, unless
// fold_when_free.
class ActionSet {
 public:
  static constexpr std::size_t kMaxFractions = 29;  // the legal set fits in 32 bits
  static constexpr std::size_t kFold = 0;
  static constexpr std::size_t kCall = 1;

  // Requires at most kMaxFractions fractions, each finite and > 0.
  ActionSet(std::span<const double> raise_fractions, bool fold_when_free)
      : fractions_(raise_fractions.begin(), raise_fractions.end()),
        fold_when_free_(fold_when_free) {}

  std::size_t num_actions() const noexcept { return fractions_.size() + 3; }
  std::size_t all_in() const noexcept { return fractions_.size() + 2; }
  std::span<const double> raise_fractions() const noexcept { return fractions_; }
  bool fold_when_free() const noexcept { return fold_when_free_; }

  // Bit i is set when action i is legal.
  std::uint32_t legal_set(const LegalActions& legal) const noexcept {
    std::uint32_t bits = 1u << kCall;
    if (!legal.free || fold_when_free_) bits |= 1u << kFold;
    if (legal.can_raise) bits |= ((1u << (fractions_.size() + 1)) - 1) << 2;
    return bits;
  }

  // The action that index `index` stands for now; nothing when it is not legal.
  std::optional<Action> action(const LegalActions& legal, std::uint64_t pot,
                               std::size_t index) const noexcept {
    if (index >= num_actions() || !((legal_set(legal) >> index) & 1)) return std::nullopt;
    if (index == kFold) return Action::fold();
    if (index == kCall) return Action::call();
    if (index == all_in()) return Action::raise(legal.max_raise);
    return Action::raise(raise_amount(legal, pot, fractions_[index - 2]));
  }

  static std::uint64_t raise_amount(const LegalActions& legal, std::uint64_t pot,
                                    double fraction) noexcept {
    const double wanted = fraction * static_cast<double>(pot);
    // 2^64 as a double: anything at or above it is above every legal raise.
    const std::uint64_t amount =
        wanted >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(wanted);
    return amount < legal.min_raise ? legal.min_raise
                                    : (amount > legal.max_raise ? legal.max_raise : amount);
  }

 private:
  std::vector<double> fractions_;
  bool fold_when_free_;
};

}  // namespace tablesim::tables
