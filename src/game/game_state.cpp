#include "game/game_state.hpp"

#include <algorithm>
#include <utility>

#include "game/pot.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {
namespace {

constexpr const char* kChipsOverflow = "The chips in play exceed 18446744073709551615";

}  // namespace

BettingRound::BettingRound(std::uint64_t pot, std::uint64_t expected_bet, std::uint64_t minimum_bet,
                           Deck deck, Playlist<DealtPlayer> playlist, SeatIds seat_ids)
    : pot_(pot),
      expected_bet_(expected_bet),
      minimum_bet_(minimum_bet),
      deck_(deck),
      playlist_(std::move(playlist)),
      seat_ids_(std::move(seat_ids)) {}

BettingRound GameState::new_with_players(DealRng rng, std::vector<Player> players,
                                         std::uint64_t minimum_bet) {
  // Every later sum (pot, bet level, payout) is bounded by these two, so none of them can wrap.
  if (minimum_bet > kMaxChips / 2) throw InternalError(kChipsOverflow);
  std::uint64_t total = 0;
  for (const Player& player : players) {
    if (player.balance > kMaxChips - total) throw InternalError(kChipsOverflow);
    total += player.balance;
  }

  Deck deck(rng);
  const std::size_t count = players.size();
  std::vector<std::string> ids;
  ids.reserve(count);
  for (const Player& player : players) ids.push_back(player.player_id);
  std::vector<DealtPlayer> seats;
  seats.reserve(count);
  std::uint64_t pot = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t factor = i == 0 ? 2 : (i == count - 1 ? 1 : 0);
    const std::array<Card, 2> hand = deck.draw_n<2>();
    seats.push_back(DealtPlayer::deal(std::move(players[i]), hand, minimum_bet * factor));
    pot += seats.back().committed_balance;
  }

  Playlist<DealtPlayer> playlist(std::move(seats));
  // Seat 0 has posted the larger forced bet and is passed over: seat 1 acts first.
  playlist.next([](DealtPlayer&) noexcept { return true; });
  return BettingRound(pot, 2 * minimum_bet, minimum_bet, deck, std::move(playlist),
                      SeatIds(std::move(ids)));
}

void BettingRound::update_state(Action action) {
  if (is_finished()) throw InternalError("The game is already finished");
  if (playlist_.queue_size() == 0) throw InternalError("There should always be a next item");

  // Work out the whole outcome first, so that everything that can fail happens before the
  // first change and a failure leaves the round as it was.
  const DealtPlayer& actor = playlist_.queue_at(0);
  Action applied = action;
  std::uint64_t chips = 0;  // moved from the seat into the pot
  bool raised = false;
  switch (action.kind()) {
    case Action::Kind::Fold:
      break;
    case Action::Kind::Call:
      chips = std::min(expected_bet_ - actor.committed_balance, actor.remaining_balance);
      break;
    case Action::Kind::Raise: {
      const std::uint64_t amount = action.amount();
      raised = amount >= minimum_bet_ && amount <= kMaxChips - expected_bet_ &&
               expected_bet_ + amount - actor.committed_balance <= actor.remaining_balance;
      if (raised) {
        chips = expected_bet_ + amount - actor.committed_balance;
      } else {
        applied = Action::fold();
      }
      break;
    }
  }
  const bool keep = applied.kind() != Action::Kind::Fold;
  const std::size_t in_play_after = playlist_.in_play_size() - (keep ? 0 : 1);
  // An accepted raise requeues everybody in play; otherwise the actor leaves the queue.
  const std::size_t queue_after = raised ? in_play_after : playlist_.queue_size() - 1;
  const bool hand_ends = in_play_after <= 1 || (queue_after == 0 && variant_ == Variant::River);
  const bool round_ends = !hand_ends && queue_after == 0;

  history_.reserve_entry();
  ActionHistory entry{applied, actor.player_id};
  if (round_ends) deck_.ensure_cards_left(variant_ == Variant::Preflop ? 3 : 1);
  std::vector<DealtPlayer> finished_players;
  std::vector<Player> folded_players;
  if (hand_ends) {
    finished_players.reserve(in_play_after);
    folded_players.reserve(playlist_.removed_size() + (keep ? 0 : 1));
  }

  // Nothing below can fail.
  playlist_.next([&](DealtPlayer& seat) noexcept {
    if (applied.kind() == Action::Kind::Call) {
      if (seat.committed_balance != expected_bet_) seat.share_weight = pot_;
      seat.remaining_balance -= chips;
      seat.committed_balance += chips;
      pot_ += chips;
    } else if (raised) {
      expected_bet_ += applied.amount();
      seat.remaining_balance -= chips;
      seat.committed_balance = expected_bet_;
      pot_ += chips;
      seat.share_weight = pot_;
    }
    history_.append(std::move(entry));
    return keep;
  });
  // Everybody who has acted since must act again, the raiser last.
  if (raised) playlist_.requeue();

  if (hand_ends) {
    finish(finished_players, folded_players);
  } else if (round_ends) {
    deal_next_round();
  }
}

void BettingRound::deal_next_round() {
  // The next round's turn order is the order in which the seats acted in this one.
  playlist_.requeue();
  switch (variant_) {
    case Variant::Preflop: {
      for (Card card : deck_.draw_n<3>()) table_cards_.push_back(card);
      variant_ = Variant::Flop;
      break;
    }
    case Variant::Flop:
      table_cards_.push_back(deck_.draw());
      variant_ = Variant::Turn;
      break;
    case Variant::Turn:
      table_cards_.push_back(deck_.draw());
      variant_ = Variant::River;
      break;
    case Variant::River:
    case Variant::Finished:
      throw InternalError("There is no betting round after the river");
  }
  history_.start_round();
}

void BettingRound::finish(std::vector<DealtPlayer>& players,
                          std::vector<Player>& folded_players) noexcept {
  for (std::size_t i = 0; i < playlist_.in_play_size(); ++i) {
    players.push_back(std::move(playlist_.in_play(i)));
  }
  for (std::size_t i = 0; i < playlist_.removed_size(); ++i) {
    folded_players.push_back(std::move(playlist_.removed_at(i)).settle());
  }
  // A game holds far fewer seats than kInlineSeats (the deck deals at most 26), so the payout
  // allocates nothing and cannot fail here.
  distribute_pot(pot_, table_cards(), std::span<DealtPlayer>(players));
  players_ = std::move(players);
  folded_players_ = std::move(folded_players);
  playlist_ = Playlist<DealtPlayer>({});
  variant_ = Variant::Finished;
}

}  // namespace tablesim
