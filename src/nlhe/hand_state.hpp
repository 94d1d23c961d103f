#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rules/card.hpp"
#include "rules/standard_rank.hpp"

namespace tablesim::nlhe {

// Standard no-limit Texas hold'em, one hand. Seats are in acting order: with three or more
// seats seat 0 posts the small blind, seat 1 the big blind and the last seat has the button;
// heads-up, seat 0 posts the big blind and seat 1 (the button) the small blind.
inline constexpr int kMinSeats = 2;
inline constexpr int kMaxSeats = 23;  // 2 hole cards each and a board of 5 from one deck
inline constexpr int kBoardSize = 5;

struct Blinds {
  std::uint64_t small = 0;
  std::uint64_t big = 0;
};

enum class ActionKind : std::uint8_t { Fold, CheckOrCall, BetOrRaise };

// One decision. `amount` is the total bet the seat raised to for BetOrRaise and 0 otherwise.
struct ActionRecord {
  std::uint8_t seat;
  ActionKind kind;
  std::uint64_t amount;
};

// What the seat to act may do. Folding is possible only when facing a bet (checking is free
// otherwise). `call_amount` is what checking or calling adds (0 for a check; an all-in call adds
// the whole stack). The raise bounds are totals for the street ("raise to"), and are set only
// when a raise is possible; a stack that cannot make a full raise has min == max == all-in.
struct Legal {
  bool can_fold = false;
  bool can_check = false;
  std::uint64_t call_amount = 0;
  std::optional<std::uint64_t> min_raise_to;
  std::optional<std::uint64_t> max_raise_to;
};

// Why an action was refused; the hand is unchanged.
enum class Refusal : std::uint8_t {
  Finished,            // the hand is over
  NothingToFold,       // folding when checking is free
  RaiseNotAllowed,     // no raise is possible for this seat now
  RaiseOutOfRange,     // outside [min_raise_to, max_raise_to]
  MissingBoardCards,   // the action would deal board cards that were not supplied
};

enum class Street : std::uint8_t { Preflop, Flop, Turn, River, Finished };

// The cards of one hand: two hole cards per seat and the board in dealing order, of which the
// first `board_count` are known.
struct Cards {
  std::array<std::array<Card, 2>, kMaxSeats> hole{};
  std::array<Card, kBoardSize> board{};
  int board_count = 0;
};

// The refusal of a setup as a message naming the bad value, or empty when the setup is valid:
// 2 to 23 seats, every stack at least 1, 0 <= small blind <= big blind, big blind at least 1, and
// the total of the stacks at most 2^64 - 1 (so that no chip count can overflow).
std::optional<std::string> check_setup(std::span<const std::uint64_t> stacks, Blinds blinds);

// The refusal of explicit cards for `seats` seats, or empty: every card distinct, at most five
// board cards.
std::optional<std::string> check_cards(const Cards& cards, int seats);

// The deal of `seed` with the shared seeded deck: two cards for each seat in seat order, then
// the five board cards (flop, turn, river).
Cards deal_from_seed(int seats, std::uint64_t seed) noexcept;

class HandState {
 public:
  // Posts antes (each seat min(ante, stack)) and blinds, and finds the seat to act.
  // Throws InternalError when check_setup() or check_cards() refuses the arguments.
  HandState(std::span<const std::uint64_t> stacks, Blinds blinds, std::uint64_t ante,
            const Cards& cards);

  int seat_count() const noexcept { return seats_; }
  bool is_finished() const noexcept { return street_ == Street::Finished; }
  Street street() const noexcept { return street_; }
  // The seat to act; empty once the hand is finished.
  std::optional<int> actor() const noexcept {
    return actor_ < 0 ? std::nullopt : std::optional<int>(actor_);
  }
  // The options of the seat to act. Throws InternalError when the hand is finished.
  Legal legal() const;

  // Applies a decision of the seat to act; `amount` is the raise-to total for BetOrRaise and
  // ignored otherwise. A refused action changes nothing.
  std::optional<Refusal> act(ActionKind kind, std::uint64_t amount = 0);

  std::uint64_t stack(int seat) const noexcept { return seat_[seat].stack; }
  std::uint64_t bet(int seat) const noexcept { return seat_[seat].bet; }
  std::uint64_t starting_stack(int seat) const noexcept { return seat_[seat].starting; }
  bool folded(int seat) const noexcept { return seat_[seat].folded; }
  // Chips in the middle from antes and finished betting rounds, not counting the street's bets;
  // 0 once the hand is finished (everything is paid out).
  std::uint64_t pot() const noexcept { return pot_; }
  // The board cards dealt so far.
  std::span<const Card> board() const noexcept {
    return {cards_.board.data(), static_cast<std::size_t>(board_dealt_)};
  }
  const std::array<Card, 2>& hole_cards(int seat) const noexcept { return cards_.hole[seat]; }
  int board_known() const noexcept { return cards_.board_count; }
  // True only for a hand whose forced bets already leave no betting and whose run-out needs
  // board cards that were not given: it can neither go on nor finish, and must be refused by
  // whoever created it. act() never leads to this state (it refuses the action instead).
  bool missing_board_cards() const noexcept { return missing_cards_; }
  const std::vector<ActionRecord>& actions() const noexcept { return actions_; }

 private:
  struct Seat {
    std::uint64_t starting = 0;
    std::uint64_t stack = 0;
    std::uint64_t bet = 0;          // this street
    std::uint64_t contributed = 0;  // antes and bets of the whole hand
    std::uint64_t acted_level = 0;  // the street's bet level after its last action
    bool acted = false;             // this street
    bool folded = false;
  };

  bool needs_to_act(int seat) const noexcept;
  bool can_raise(int seat) const noexcept;
  int live_count() const noexcept;
  void apply(ActionKind kind, std::uint64_t amount);
  // Moves on after an action: the next seat, the next street, or the end of the hand.
  void advance(int from);
  // Starts the next betting round at the first seat from `start` that must act, running out
  // the board when no betting is possible.
  void begin_betting(int start);
  // Makes the first seat from `start` (in seat order, wrapping) that must act the actor.
  bool find_actor(int start) noexcept;
  // Closes the betting round: collects the bets, then finishes after the river or deals the next
  // street. True when the next street's betting can begin.
  bool end_round();
  void collect_bets() noexcept;
  void deal_street();
  void finish();
  void split_pots(const std::array<StandardRank, kMaxSeats>& rank,
                  const std::array<bool, kMaxSeats>& in,
                  std::array<std::uint64_t, kMaxSeats>& payout) const;

  Cards cards_{};
  std::array<Seat, kMaxSeats> seat_{};
  std::vector<ActionRecord> actions_;
  std::uint64_t pot_ = 0;
  std::uint64_t big_blind_ = 0;
  std::uint64_t max_bet_ = 0;
  // The size of the street's last full bet or raise (the blinds set none): a raise at least
  // this big is full.
  std::uint64_t last_raise_ = 0;
  std::uint64_t full_level_ = 0;     // the bet level set by the last full bet or raise
  // The level of the last raise that completed a full raise, alone or with the all-ins for less
  // before it, and the level before that one.
  std::uint64_t reopen_level_ = 0;
  std::uint64_t reopened_from_ = 0;
  bool latest_reopens_ = false;  // the latest raise completed a full raise
  int seats_ = 0;
  int actor_ = -1;
  int board_dealt_ = 0;
  bool missing_cards_ = false;
  Street street_ = Street::Preflop;
};

}  // namespace tablesim::nlhe
