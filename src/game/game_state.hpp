#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "game/action.hpp"
#include "game/history.hpp"
#include "game/player.hpp"
#include "game/playlist.hpp"
#include "game/views.hpp"
#include "rules/card.hpp"
#include "rules/deck.hpp"

namespace tablesim {

inline constexpr std::uint64_t kMaxChips = UINT64_MAX;

// The whole state of one hand of Texas hold'em, in one of five variants:
//
//   Preflop, Flop, Turn, River (the running rounds): pot, expected_bet (the bet level of the
//     whole hand, never reset between rounds), minimum_bet, the deck, the playlist of dealt
//     seats (queue: front is the seat to act; played; removed: folded seats), 0/3/4/5 table
//     cards and 1/2/3/4 round histories, the last being the current round's;
//   Finished: the seats that had not folded after the payout (players), the folded seats
//     settled into Player values (folded_players), the table cards, the round histories
//     (game_history), and the pot and bet level as they stood when the hand ended. It keeps no
//     deck and no minimum bet.
//
// While a hand runs: every seat is in exactly one playlist container, each seat's committed
// balance is at most expected_bet and its remaining + committed balance equals its starting
// balance, and pot is the sum of all committed balances.
class BettingRound {
 public:
  enum class Variant : std::uint8_t { Preflop = 0, Flop = 1, Turn = 2, River = 3, Finished = 4 };

  Variant variant() const noexcept { return variant_; }
  bool is_finished() const noexcept { return variant_ == Variant::Finished; }

  // Every variant.
  std::uint64_t pot() const noexcept { return pot_; }
  std::uint64_t expected_bet() const noexcept { return expected_bet_; }
  std::span<const Card> table_cards() const noexcept { return table_cards_; }
  // The round histories in round order (game_history once finished).
  std::span<const RoundHistory> histories() const noexcept { return history_.rounds(); }

  // Running rounds only.
  std::uint64_t minimum_bet() const noexcept { return minimum_bet_; }
  const Deck& deck() const noexcept { return deck_; }
  const Playlist<DealtPlayer>& playlist() const noexcept { return playlist_; }

  // Finished only.
  const std::vector<DealtPlayer>& players() const noexcept { return players_; }
  const std::vector<Player>& folded_players() const noexcept { return folded_players_; }

  // Applies `action` for the seat to act (the front of the queue) and moves the hand on: the
  // same round, the next round with its table cards dealt, or Finished with the pot paid out.
  // A raise that is too small, unaffordable or would lift the bet level past kMaxChips is
  // applied and recorded as a fold. Exactly one history entry is appended per call.
  //
  // Throws InternalError "There should always be a next item" when no seat is queued, "The deck
  // has no cards left" when the next round's cards cannot be dealt, and "The game is already
  // finished" on Finished. On any exception (allocation failures included) the round is left
  // exactly as it was.
  void update_state(Action action);

  // The environment of the seat to act. Running rounds only; throws InternalError "There must
  // always be at least one player" when no seat is queued. Changes nothing.
  Environment get_environment() const;
  // The same, written into `environment` (a default-made one), so that a caller can build it in
  // place. On an exception `environment` is left valid but unspecified.
  void get_environment(Environment& environment) const;

  // Copies of the seats still in play, in turn order from the seat to act. Running rounds only.
  std::vector<DealtPlayer> get_players() const;

  // Field by field, the random source's state included.
  friend bool operator==(const BettingRound&, const BettingRound&) = default;

 private:
  friend struct GameState;

  BettingRound(std::uint64_t pot, std::uint64_t expected_bet, std::uint64_t minimum_bet, Deck deck,
               Playlist<DealtPlayer> playlist, SeatIds seat_ids);

  void deal_next_round();
  void finish(std::vector<DealtPlayer>& players, std::vector<Player>& folded_players) noexcept;

  Variant variant_ = Variant::Preflop;
  TableCards table_cards_;
  std::uint64_t pot_ = 0;
  std::uint64_t expected_bet_ = 0;
  std::uint64_t minimum_bet_ = 0;
  Deck deck_;
  Playlist<DealtPlayer> playlist_;
  HandHistory history_;
  SeatIds seat_ids_;  // by place in the seat list, which is the playlist's item order
  std::vector<DealtPlayer> players_;
  std::vector<Player> folded_players_;
};

struct GameState {
  // Deals a new hand: seat i draws its two hole cards in list order; seat 0 posts
  // 2 * minimum_bet and the last seat minimum_bet (a single seat posts 2 * minimum_bet), each
  // at most its balance; seat 0 is passed over so that seat 1 acts first. expected_bet is
  // 2 * minimum_bet even when seat 0 could not pay it. Returns the Preflop round.
  //
  // Throws InternalError "There should always be a next item" for an empty list, "The deck has
  // no cards left" for more than 26 seats, and "The chips in play exceed 18446744073709551615"
  // when the balances add up to more than kMaxChips or 2 * minimum_bet exceeds it.
  static BettingRound new_with_players(DealRng rng, std::vector<Player> players,
                                       std::uint64_t minimum_bet);
};

}  // namespace tablesim
