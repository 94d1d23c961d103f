#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "game/action.hpp"
#include "game/batch_hand.hpp"
#include "tables/table_state.hpp"

namespace tablesim::tables {

// One hand under tablesim's own rules, played by the engine's BatchHand (its storage reused from
// hand to hand), mirrored into a TableState after every step. This is the only place that uses
// the engine's game API. Another rule set joins the batch and the encoder by providing the same
// members over the same TableState (the batch then holds one hand type or the other); its legal
// actions and action texts are its own.
class TablesimHand {
 public:
  // Deals a new hand to stacks.size() seats (2 to kMaxSeats), with the deck seeded by `seed`,
  // and fills `state`. The stacks must add up to at most the engine's chip limit. Throws
  // InternalError from the engine, std::bad_alloc.
  void deal(std::span<const std::uint64_t> stacks, std::uint64_t minimum_bet, std::uint64_t seed,
            TableState& state);

  // Applies `action` for state.actor and brings `state` up to date; once the hand is finished,
  // every seat's stack is its final balance and state.actor is kNoSeat. Returns the move as the
  // engine applied it. Requires a running hand. Throws InternalError from the engine.
  Move apply(Action action, TableState& state);

  // Whether the actions of each hand are kept for action_texts() (off by default: a hand then
  // keeps nothing beyond its state).
  void keep_actions(bool keep) noexcept { keep_actions_ = keep; }

  // The texts of every action applied in this hand, in order ("CALL", "RAISE 3", "FOLD"), when
  // actions are kept; none otherwise.
  void action_texts(std::vector<std::string>& texts) const;

 private:
  BatchHand hand_;
  std::vector<Action> applied_;  // this hand's actions as applied, when kept
  bool keep_actions_ = false;
};

}  // namespace tablesim::tables
