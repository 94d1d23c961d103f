// One hand of the game: the running round, the finished hand, and the deal that starts a hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "game/action.hpp"
#include "game/betting.hpp"
#include "game/history.hpp"
#include "game/player.hpp"
#include "game/playlist.hpp"
#include "game/seat_states.hpp"
#include "game/table_cards.hpp"
#include "game/views.hpp"
#include "rules/card.hpp"
#include "rules/deck.hpp"

namespace tablesim {

// Two hole cards per seat and five table cards come out of one deck: the most seats a hand is
// dealt to.
inline constexpr std::size_t kMaxDealtSeats = (kCardCount - 5) / 2;

// Why a table cannot be dealt. A caller can foresee these, so they are values, not exceptions.
enum class TableFault : std::uint8_t {
  TooManySeats,        // more than kMaxDealtSeats seats
  BalancesOverflow,    // the seats' balances add up to more than kMaxChips
  MinimumBetOverflow,  // 2 * minimum_bet, seat 0's forced bet, exceeds kMaxChips
};

// The first fault of a table, in the order listed in TableFault, or nothing when
// GameState::new_with_players can deal it. Every later sum of a hand (pot, bet level, payout) is
// bounded by the two chip limits, so none of them can wrap. An empty list is not a fault here.
std::optional<TableFault> check_table(std::span<const Player> players,
                                      std::uint64_t minimum_bet) noexcept;
// The same for seats given by their balances alone.
std::optional<TableFault> check_table(std::span<const std::uint64_t> balances,
                                      std::uint64_t minimum_bet) noexcept;
// The caller-facing message of `fault` (see messages.hpp).
const char* describe(TableFault fault) noexcept;

class BettingRound;
class FinishedHand;

// A betting round in progress (Preflop, Flop, Turn or River): what a caller reads to drive the
// hand. Seats are named two ways: by their place in the seat list given at the deal (a "seat",
// 0 to seat_count() - 1, fixed for the hand) and by their place in turn order among the seats
// still in play (in_play(i), 0 being the seat to act when one is queued).
//
// Invariants: every seat is in exactly one playlist container (queue, played, removed = folded);
// each seat's committed balance is at most expected_bet() and its remaining + committed balance
// equals its balance before the deal; pot() is the sum of all committed balances; there are
// 0, 3, 4 or 5 table cards and 1, 2, 3 or 4 round histories for Preflop to River.
class RunningRound {
 public:
  RoundVariant variant() const noexcept { return variant_; }

  std::uint64_t pot() const noexcept { return pot_; }
  // The bet level of the whole hand: the committed balance a seat must reach to stay in without
  // raising. Never reset between rounds.
  std::uint64_t expected_bet() const noexcept { return expected_bet_; }
  // The smallest accepted raise amount, as given at the deal.
  std::uint64_t minimum_bet() const noexcept { return minimum_bet_; }
  std::span<const Card> table_cards() const noexcept { return table_cards_; }
  // The round histories in round order; the last is the current round's and may be empty.
  std::span<const RoundHistory> histories() const noexcept { return history_.rounds(); }
  // The same histories as a view that shares their storage (see HandHistory). Cannot fail.
  HistorySnapshot history_snapshot() const noexcept { return history_.snapshot(); }
  const Deck& deck() const noexcept { return deck_; }
  // The seat rotation: queue (front = seat to act), played, removed (folded, in folding order).
  const Playlist<DealtPlayer>& playlist() const noexcept { return playlist_; }

  // Number of seats dealt, folded ones included.
  std::size_t seat_count() const noexcept { return playlist_.size(); }
  // The seat at place `seat` in the seat list, folded or not. Requires seat < seat_count().
  const DealtPlayer& seat(std::size_t seat) const noexcept { return playlist_.at_position(seat); }
  // Whether that seat has folded. Requires seat < seat_count().
  bool folded(std::size_t seat) const noexcept { return playlist_.is_removed(seat); }

  // Whether a seat is queued to act. Between actions this holds for every hand dealt to two or
  // more seats; a hand dealt to one seat has nobody to act, and update_state() then throws.
  bool has_seat_to_act() const noexcept { return playlist_.queue_size() > 0; }
  // The seat to act and its place in the seat list. Require has_seat_to_act().
  const DealtPlayer& seat_to_act() const noexcept { return playlist_.queue_at(0); }
  std::size_t seat_to_act_position() const noexcept { return playlist_.position_in_play(0); }

  // The seats still in play, in turn order from the seat to act: the queue, then played.
  std::size_t in_play_count() const noexcept { return playlist_.in_play_size(); }
  // Requires i < in_play_count().
  const DealtPlayer& in_play(std::size_t i) const noexcept { return playlist_.in_play(i); }
  std::size_t in_play_position(std::size_t i) const noexcept {
    return playlist_.position_in_play(i);
  }

  // The environment of the seat to act. Throws InternalError(kNoPlayer) when no seat is queued.
  // Changes nothing.
  Environment get_environment() const;
  // The same, written into `environment` (a default-made one), so that a caller can build it in
  // place. On an exception `environment` is left valid but unspecified.
  void get_environment(Environment& environment) const;

  // Copies of the seats still in play, in turn order from the seat to act.
  std::vector<DealtPlayer> get_players() const;

  // Field by field, the random source's state included.
  friend bool operator==(const RunningRound&, const RunningRound&) = default;

  // Only the deal makes a running round: its key can be made by GameState alone.
  class DealKey {
    friend struct GameState;
    DealKey() = default;
  };
  RunningRound(DealKey, std::uint64_t pot, std::uint64_t expected_bet, std::uint64_t minimum_bet,
               const Deck& deck, Playlist<DealtPlayer>&& playlist, SeatIds&& seat_ids) noexcept;

 private:
  friend class BettingRound;

  // Requires a Preflop, Flop or Turn round with the next round's cards left in the deck.
  void deal_next_round() noexcept;
  // Moves the seats into `players` and `folded_players` (which have room for them), pays out
  // the pot and returns the finished hand, which takes over the history.
  FinishedHand finish(std::vector<DealtPlayer>&& players,
                      std::vector<Player>&& folded_players) noexcept;

  RoundVariant variant_ = RoundVariant::Preflop;
  TableCards table_cards_;
  std::uint64_t pot_ = 0;
  std::uint64_t expected_bet_ = 0;
  std::uint64_t minimum_bet_ = 0;
  Deck deck_;
  Playlist<DealtPlayer> playlist_;
  HandHistory history_;
  SeatIds seat_ids_;  // by place in the seat list, which is the playlist's item order
};

// A hand after the payout. It keeps no deck and no minimum bet.
class FinishedHand {
 public:
  // The seats that had not folded, in turn order, the pot paid out: winnings added to the
  // remaining balance, committed balance and share weight 0.
  const std::vector<DealtPlayer>& players() const noexcept { return players_; }
  // Chips paid from the pot to players()[i] (0 for a seat that lost). Requires
  // i < players().size().
  std::uint64_t payout(std::size_t i) const noexcept { return payouts_[i]; }
  // Where players()[i] stood in the seat list. Requires i < players().size().
  std::size_t player_position(std::size_t i) const noexcept { return player_positions_[i]; }

  // The folded seats in folding order, each settled to its identifier and remaining balance (its
  // committed chips stayed in the pot).
  const std::vector<Player>& folded_players() const noexcept { return folded_players_; }
  // Where folded_players()[i] stood in the seat list. Requires i < folded_players().size().
  std::size_t folded_position(std::size_t i) const noexcept { return folded_positions_[i]; }

  // Number of seats dealt: players().size() + folded_players().size().
  std::size_t seat_count() const noexcept { return players_.size() + folded_players_.size(); }

  std::span<const Card> table_cards() const noexcept { return table_cards_; }
  // The round histories of the whole hand (1 to 4 lists), in round order.
  std::span<const RoundHistory> histories() const noexcept { return history_.rounds(); }
  HistorySnapshot history_snapshot() const noexcept { return history_.snapshot(); }
  // The pot that was paid out (its remainder, if any, went to nobody) and the last bet level.
  std::uint64_t pot() const noexcept { return pot_; }
  std::uint64_t expected_bet() const noexcept { return expected_bet_; }

  friend bool operator==(const FinishedHand&, const FinishedHand&) = default;

 private:
  friend class RunningRound;

  FinishedHand(std::vector<DealtPlayer>&& players, std::vector<Player>&& folded_players,
               TableCards table_cards, HandHistory&& history, std::uint64_t pot,
               std::uint64_t expected_bet) noexcept
      : players_(std::move(players)),
        folded_players_(std::move(folded_players)),
        table_cards_(table_cards),
        history_(std::move(history)),
        pot_(pot),
        expected_bet_(expected_bet) {}

  std::vector<DealtPlayer> players_;
  std::vector<Player> folded_players_;
  std::array<std::uint64_t, kMaxDealtSeats> payouts_{};
  std::array<std::uint8_t, kMaxDealtSeats> player_positions_{};
  std::array<std::uint8_t, kMaxDealtSeats> folded_positions_{};
  TableCards table_cards_;
  HandHistory history_;
  std::uint64_t pot_ = 0;
  std::uint64_t expected_bet_ = 0;
};

// The whole state of one hand: a running round or the finished hand, and the step between them.
class BettingRound {
 public:
  using Variant = RoundVariant;

  Variant variant() const noexcept {
    const RunningRound* round = running();
    return round != nullptr ? round->variant() : Variant::Finished;
  }
  bool is_finished() const noexcept { return std::holds_alternative<FinishedHand>(state_); }
  // The running round, or nullptr once the hand is finished.
  const RunningRound* running() const noexcept { return std::get_if<RunningRound>(&state_); }
  // The finished hand, or nullptr while the hand runs.
  const FinishedHand* finished() const noexcept { return std::get_if<FinishedHand>(&state_); }

  // Read in every variant.
  std::uint64_t pot() const noexcept;
  std::uint64_t expected_bet() const noexcept;
  std::span<const Card> table_cards() const noexcept;
  std::span<const RoundHistory> histories() const noexcept;

  // Applies `action` for the seat to act (the front of the queue) and moves the hand on: the
  // same round, the next round with its table cards dealt, or Finished with the pot paid out.
  // A raise that is too small, unaffordable or would lift the bet level past kMaxChips is
  // applied and recorded as a fold. Exactly one history entry is appended per call.
  //
  // Throws InternalError(kNoNextItem) when no seat is queued, InternalError(kNoCardsLeft) when
  // the next round's cards cannot be dealt (never, for a table check_table accepts), and
  // InternalError(kAlreadyFinished) on Finished. On any exception (allocation failures
  // included) the hand is left exactly as it was.
  void update_state(Action action);

  // The environment of the seat to act (RunningRound::get_environment). Throws
  // InternalError(kFinishedHasNoSeatToAct) on Finished.
  Environment get_environment() const;
  void get_environment(Environment& environment) const;

  // The seats still in play while the hand runs (RunningRound::get_players); once finished,
  // copies of FinishedHand::players().
  std::vector<DealtPlayer> get_players() const;

  friend bool operator==(const BettingRound&, const BettingRound&) = default;

 private:
  friend struct GameState;

  template <class... Args>
  explicit BettingRound(RunningRound::DealKey key, Args&&... args) noexcept
      : state_(std::in_place_type<RunningRound>, key, std::forward<Args>(args)...) {}

  std::variant<RunningRound, FinishedHand> state_;
};

struct GameState {
  // Deals a new hand: seat i draws its two hole cards in list order; seat 0 posts
  // 2 * minimum_bet and the last seat minimum_bet (a single seat posts 2 * minimum_bet), each
  // at most its balance; seat 0 is passed over so that seat 1 acts first. expected_bet is
  // 2 * minimum_bet even when seat 0 could not pay it. Returns the Preflop round.
  //
  // Requires a table that check_table() accepts: a faulty one is refused with an InternalError
  // carrying describe()'s message, an empty list with InternalError(kNoNextItem).
  static BettingRound new_with_players(DealRng rng, std::vector<Player> players,
                                       std::uint64_t minimum_bet);
};

}  // namespace tablesim
