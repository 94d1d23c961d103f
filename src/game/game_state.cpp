/*
 * Deals a hand and drives it one action at a time. check_table vets the table, the deal builds the
 * seats and their forced bets, and the result is a RunningRound inside BettingRound's variant.
 * Each update_state call works out the outcome with the shared betting rules and reserves whatever
 * could fail. It then pays the actor, requeues on a raise, and either deals the next round's cards
 * or swaps the running round for a FinishedHand holding the payouts. Environments and player lists
 * are copies read off the playlist's turn order.
 */
#include "game/game_state.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "game/messages.hpp"
#include "game/pot.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {

namespace {

// Shared by both public overloads: `balance` maps a seat index to its chips and is called twice
// per seat. Checks run in TableFault order, so the first fault found is the one returned.
template <class Balance>
std::optional<TableFault> check_table(std::size_t count, Balance&& balance,
                                      std::uint64_t minimum_bet) noexcept {
  if (count > kMaxDealtSeats) return TableFault::TooManySeats;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Compares against the headroom instead of adding first, so the running total never wraps:
    // with total = kMaxChips - 5, a balance of 6 exceeds 5 and is refused.
    if (balance(i) > kMaxChips - total) return TableFault::BalancesOverflow;
    total += balance(i);
  }
  // kMaxChips / 2 rounds down to 2^63 - 1, so any accepted minimum_bet doubles to at most 2^64 -
  // 2; 2^63 is refused.
  if (minimum_bet > kMaxChips / 2) return TableFault::MinimumBetOverflow;
  return std::nullopt;
}

}  // namespace

std::optional<TableFault> check_table(std::span<const Player> players,
                                      std::uint64_t minimum_bet) noexcept {
  return check_table(
      players.size(), [&](std::size_t i) { return players[i].balance; }, minimum_bet);
}

std::optional<TableFault> check_table(std::span<const std::uint64_t> balances,
                                      std::uint64_t minimum_bet) noexcept {
  return check_table(
      balances.size(), [&](std::size_t i) { return balances[i]; }, minimum_bet);
}

// kTooManySeats spells the limit out.
static_assert(kMaxDealtSeats == 23);

const char* describe(TableFault fault) noexcept {
  switch (fault) {
    case TableFault::TooManySeats:
      return kTooManySeats;
    case TableFault::BalancesOverflow:
      return kBalancesOverflow;
    case TableFault::MinimumBetOverflow:
      return kMinimumBetOverflow;
  }
  // Reached only by a value outside the three listed ones, which falls back to the seat-count
  // message.
  return kTooManySeats;
}

RunningRound::RunningRound(DealKey, std::uint64_t pot, std::uint64_t expected_bet,
                           std::uint64_t minimum_bet, const Deck& deck,
                           Playlist<DealtPlayer>&& playlist, SeatIds&& seat_ids) noexcept
    : pot_(pot),
      expected_bet_(expected_bet),
      minimum_bet_(minimum_bet),
      deck_(deck),
      playlist_(std::move(playlist)),
      seat_ids_(std::move(seat_ids)) {}

BettingRound GameState::new_with_players(DealRng rng, std::vector<Player> players,
                                         std::uint64_t minimum_bet) {
  if (const std::optional<TableFault> fault = check_table(players, minimum_bet)) {
    throw InternalError(describe(*fault));
  }

  Deck deck(rng);
  const std::size_t count = players.size();
  // The identifiers are copied out first because the loop below moves each Player into its
  // DealtPlayer.
  std::vector<std::string> ids;
  ids.reserve(count);
  for (const Player& player : players) ids.push_back(player.player_id);
  std::vector<DealtPlayer> seats;
  seats.reserve(count);
  std::uint64_t pot = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::array<Card, 2> hand = deck.draw_n<2>();
    seats.push_back(
        DealtPlayer::deal(std::move(players[i]), hand, forced_bet(i, count, minimum_bet)));
    // Example with minimum_bet 10 and balances 100, 5, 50: seat 0 posts 20, seat 1 posts nothing
    // as a middle seat, and seat 2 posts 10, so the pot is 30.
    pot += seats.back().committed_balance;
  }

  Playlist<DealtPlayer> playlist(std::move(seats));
  // Seat 0 has posted the larger forced bet and is passed over: seat 1 acts first.
  playlist.next([](DealtPlayer&) noexcept { return true; });
  SeatIds seat_ids(std::move(ids));
  return BettingRound(RunningRound::DealKey(), pot, 2 * minimum_bet, minimum_bet, deck,
                      std::move(playlist), std::move(seat_ids));
}

// std::visit works here because both alternatives offer the same reader.
std::uint64_t BettingRound::pot() const noexcept {
  return std::visit([](const auto& state) noexcept { return state.pot(); }, state_);
}
std::uint64_t BettingRound::expected_bet() const noexcept {
  return std::visit([](const auto& state) noexcept { return state.expected_bet(); }, state_);
}
std::span<const Card> BettingRound::table_cards() const noexcept {
  return std::visit([](const auto& state) noexcept { return state.table_cards(); }, state_);
}
std::span<const RoundHistory> BettingRound::histories() const noexcept {
  return std::visit([](const auto& state) noexcept { return state.histories(); }, state_);
}

void BettingRound::update_state(Action action) {
  RunningRound* running_round = std::get_if<RunningRound>(&state_);
  if (running_round == nullptr) throw InternalError(kAlreadyFinished);
  RunningRound& round = *running_round;
  if (round.playlist_.queue_size() == 0) throw InternalError(kNoNextItem);

  // Work out the whole outcome first, so that everything that can fail happens before the
  // first change and a failure leaves the round as it was.
  const DealtPlayer& actor = round.playlist_.queue_at(0);
  const ActionOutcome outcome =
      resolve_action(action, round.expected_bet_, round.minimum_bet_, actor.committed_balance,
                     actor.remaining_balance, round.playlist_.in_play_size(),
                     round.playlist_.queue_size(), round.variant_);

  // Reserving the history slot here lets the append inside the noexcept callback below go ahead
  // without allocating.
  round.history_.reserve_entry();
  ActionHistory entry{outcome.applied, actor.player_id};
  if (outcome.round_ends) {
    // This throws kNoCardsLeft before anything has changed when the next round's cards are
    // missing.
    round.deck_.ensure_cards_left(round.variant_ == RoundVariant::Preflop ? 3 : 1);
  }
  std::vector<DealtPlayer> finished_players;
  std::vector<Player> folded_players;
  if (outcome.hand_ends) {
    // When the actor folds it moves from in play to folded. With 3 in play and 1 folded, a fold
    // ending the hand needs room for 2 and 2.
    finished_players.reserve(round.playlist_.in_play_size() - (outcome.keep ? 0 : 1));
    folded_players.reserve(round.playlist_.removed_size() + (outcome.keep ? 0 : 1));
  }

  // Nothing below can fail.
  round.playlist_.next([&](DealtPlayer& seat) noexcept {
    pay_action(outcome, seat, round.pot_, round.expected_bet_);
    // Appending is safe while environments share this history: each keeps the round sizes it
    // was built with and never shows what is appended later.
    round.history_.append(std::move(entry));
    // outcome.keep decides whether the actor stays in play or joins the folded seats.
    return outcome.keep;
  });
  // Everybody who has acted since must act again, the raiser last.
  if (outcome.raised) round.playlist_.requeue();

  if (outcome.hand_ends) {
    // The finished hand is built before emplace because `round` refers into state_, which emplace
    // destroys.
    FinishedHand hand = round.finish(std::move(finished_players), std::move(folded_players));
    state_.emplace<FinishedHand>(std::move(hand));
  } else if (outcome.round_ends) {
    round.deal_next_round();
  }
}

void RunningRound::deal_next_round() noexcept {
  assert(variant_ != RoundVariant::River && variant_ != RoundVariant::Finished);
  assert(deck_.cards_left() >= (variant_ == RoundVariant::Preflop ? 3 : 1));
  // The next round's turn order is the order in which the seats acted in this one.
  playlist_.requeue();
  deal_next_round_cards(variant_, table_cards_, deck_);
  // Opens an empty history list for the round just dealt.
  history_.start_round();
}

FinishedHand RunningRound::finish(std::vector<DealtPlayer>&& players,
                                  std::vector<Player>&& folded_players) noexcept {
  FinishedHand hand(std::move(players), std::move(folded_players), table_cards_,
                    std::move(history_), pot_, expected_bet_);
  for (std::size_t i = 0; i < playlist_.in_play_size(); ++i) {
    hand.players_.push_back(std::move(playlist_.in_play(i)));
    // This first holds the balance before the payout; the loop at the end turns it into the chips
    // won.
    hand.payouts_[i] = hand.players_.back().remaining_balance;
    // Positions are below kMaxDealtSeats, which is 23, so they fit in a byte.
    hand.player_positions_[i] = static_cast<std::uint8_t>(playlist_.position_in_play(i));
  }
  for (std::size_t i = 0; i < playlist_.removed_size(); ++i) {
    // settle keeps the identifier and remaining balance; the committed chips stay in the pot.
    hand.folded_players_.push_back(std::move(playlist_.removed_at(i)).settle());
    hand.folded_positions_[i] = static_cast<std::uint8_t>(playlist_.position_removed(i));
  }
  // A hand holds far fewer seats than kInlineSeats (the deck deals at most kMaxDealtSeats), so
  // the payout allocates nothing and cannot fail here.
  static_assert(kMaxDealtSeats <= kInlineSeats);
  distribute_pot(pot_, table_cards(), std::span<DealtPlayer>(hand.players_));
  for (std::size_t i = 0; i < hand.players_.size(); ++i) {
    // Example: a seat with 80 behind before the payout and 140 after gets a payout of 60, while a
    // losing seat gets 0.
    hand.payouts_[i] = hand.players_[i].remaining_balance - hand.payouts_[i];
  }
  return hand;
}

Environment RunningRound::get_environment() const {
  Environment environment;
  get_environment(environment);
  return environment;
}

void RunningRound::get_environment(Environment& environment) const {
  // The throw happens before any field is written, so `environment` is untouched in that case.
  if (playlist_.queue_size() == 0) throw InternalError(kNoPlayer);

  environment.table_cards = table_cards_;
  // The seat to act goes into current_player; player_states holds only the others, each with its
  // place in the seat list.
  environment.current_player = playlist_.queue_at(0);
  environment.player_states = SeatStates(seat_ids_, playlist_.in_play_size() - 1);
  for (std::size_t i = 1; i < playlist_.in_play_size(); ++i) {
    environment.player_states.push_back(playlist_.position_in_play(i), playlist_.in_play(i));
  }
  // The snapshot shares the history's storage instead of copying the entries.
  environment.game_history = history_.snapshot();
  environment.pot = pot_;
  environment.minimum_bet = minimum_bet_;
  environment.expected_bet = expected_bet_;
}

std::vector<DealtPlayer> RunningRound::get_players() const {
  std::vector<DealtPlayer> players;
  players.reserve(playlist_.in_play_size());
  // Copies are made in turn order from the seat to act, so the round itself is left unchanged.
  for (std::size_t i = 0; i < playlist_.in_play_size(); ++i) {
    players.push_back(playlist_.in_play(i));
  }
  return players;
}

Environment BettingRound::get_environment() const {
  Environment environment;
  get_environment(environment);
  return environment;
}

void BettingRound::get_environment(Environment& environment) const {
  const RunningRound* round = running();
  // A finished hand has no seat to act, and this message is distinct from RunningRound's
  // kNoPlayer.
  if (round == nullptr) throw InternalError(kFinishedHasNoSeatToAct);
  round->get_environment(environment);
}

std::vector<DealtPlayer> BettingRound::get_players() const {
  if (const FinishedHand* hand = finished()) return hand->players();
  // The variant holds one of only two alternatives, so when finished() is null, running() is not.
  return running()->get_players();
}

}  // namespace tablesim
