// One hand of the game in reusable storage, for batches of tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/action.hpp"
#include "game/betting.hpp"
#include "game/playlist.hpp"
#include "game/table_cards.hpp"
#include "rules/card.hpp"
#include "rules/deck.hpp"

namespace tablesim {

// A hand dealt and played by the same rules as GameState::new_with_players and
// BettingRound::update_state (the same cards from the same random source, the same turn order,
// bets and payout), keeping only what a batch of tables reads: no identifiers, no history. One
// object plays hand after hand: after the first hand at a given number of seats, dealing and
// acting allocate nothing.
//
// Seats are named by their place in the list given to deal(). Until the first deal the hand is
// Finished with no seats.
class BatchHand {
 public:
  struct Seat {
    std::uint64_t remaining_balance = 0;  // the final balance once the hand is finished
    std::uint64_t committed_balance = 0;  // chips put into the pot during the hand
    std::uint64_t share_weight = 0;
    std::array<Card, 2> hand{};
  };

  // Deals a new hand in place of the one held: seat i has balances[i] chips before the deal.
  // Requires a table that check_table() accepts: a faulty one is refused with an InternalError
  // carrying describe()'s message, an empty list with InternalError(kNoNextItem); on those and on
  // std::bad_alloc the hand held is lost (the object is Finished with no seats).
  void deal(DealRng rng, std::span<const std::uint64_t> balances, std::uint64_t minimum_bet);

  // Applies `action` for the seat to act, as BettingRound::update_state does, and returns the
  // action as applied (a refused raise is a fold). Throws InternalError(kAlreadyFinished) once
  // the hand is finished and InternalError(kNoNextItem) when no seat is queued, changing nothing.
  Action act(Action action);

  RoundVariant variant() const noexcept { return variant_; }
  bool is_finished() const noexcept { return variant_ == RoundVariant::Finished; }
  // The pot (once finished, the pot that was paid out) and the bet level of the whole hand.
  std::uint64_t pot() const noexcept { return pot_; }
  std::uint64_t expected_bet() const noexcept { return expected_bet_; }
  std::uint64_t minimum_bet() const noexcept { return minimum_bet_; }
  std::span<const Card> table_cards() const noexcept { return table_cards_; }

  std::size_t seat_count() const noexcept { return playlist_.size(); }
  // Requires seat < seat_count().
  const Seat& seat(std::size_t seat) const noexcept { return playlist_.at_position(seat); }
  // Whether a seat is queued to act; the seat to act requires it (and a running hand).
  bool has_seat_to_act() const noexcept { return !is_finished() && playlist_.queue_size() > 0; }
  std::size_t seat_to_act() const noexcept { return playlist_.position_in_play(0); }

 private:
  void finish() noexcept;

  RoundVariant variant_ = RoundVariant::Finished;
  std::uint64_t pot_ = 0;
  std::uint64_t expected_bet_ = 0;
  std::uint64_t minimum_bet_ = 0;
  TableCards table_cards_;
  Deck deck_{DealRng::from_seed(0)};
  Playlist<Seat> playlist_{{}};
};

}  // namespace tablesim
