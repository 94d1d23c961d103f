// The invariant checker of the tests and the fuzzer: plays one hand described by a byte string
// and checks the engine's invariants after every step, and that BatchHand plays the same hand.
// A broken invariant throws
// BrokenInvariant naming it.
//
// Byte layout (read front to back; a missing byte reads as 0):
//   seat count  1 byte, modulo 29 (0 and 24..28 exercise the refusals at creation)
//   minimum bet 1 byte choosing from kMinimumBets, or an 8-byte value
//   seed        8 bytes
//   per seat    1 byte choosing a balance kind (low 3 bits) and a long identifier (bit 7), then
//               the bytes that kind needs
//   actions     1 byte each choosing the action (see next_action), then the bytes it needs
// When the actions run out before the hand ends, every seat calls until it does.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/batch_hand.hpp"
#include "game/game_state.hpp"
#include "game/messages.hpp"
#include "rules/hand.hpp"
#include "rules/internal_error.hpp"

#include "naive_hand.hpp"
#include "seeded_rng.hpp"

namespace tablesim::test_support {

class BrokenInvariant : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// How a checked hand ended: refused at creation, stopped with nobody to act (a single seat),
// won by the last seat in play, or decided at the showdown.
enum class HandEnd { Refused, NobodyToAct, FoldedOut, Showdown };

namespace hand_checks {

constexpr std::uint64_t kMax = UINT64_MAX;
constexpr std::size_t kSeatKinds = 29;
// Longer than any small-string buffer, so identifiers live on the heap and moves are visible to
// the address sanitizer.
constexpr std::size_t kLongIdLength = 40;
// Bounds the calls played after the input runs out; a hand of 23 seats that only calls needs
// about a hundred.
constexpr int kMaxAutoSteps = 1000;

[[noreturn]] inline void fail(const char* what) { throw BrokenInvariant(what); }

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  bool empty() const { return at_ == data_.size(); }
  std::uint8_t byte() { return at_ < data_.size() ? data_[at_++] : 0; }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | byte();
    return value;
  }
  std::uint64_t u16() { return (std::uint64_t{byte()} << 8) | byte(); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

inline std::uint64_t read_minimum_bet(Reader& in) {
  constexpr std::array<std::uint64_t, 12> kMinimumBets = {
      0, 1, 2, 5, 10, 100, 1000, kMax / 4, kMax / 2 - 1, kMax / 2, kMax / 2 + 1, kMax};
  const std::uint8_t choice = in.byte();
  if (choice >= kMinimumBets.size() * 16) return in.u64();
  return kMinimumBets[choice % kMinimumBets.size()];
}

inline std::uint64_t read_balance(Reader& in, std::uint8_t kind, std::size_t seats) {
  switch (kind & 7) {
    case 0:
      return 0;
    case 1:
      return 1 + in.byte() % 4;  // short of any forced bet
    case 2:
      return in.byte();
    case 3:
      return 100 + in.u16();
    case 4:
      return kMax / seats - in.byte();  // large, and the total still fits
    case 5:
      return kMax / 2 - in.byte();  // two of these still fit, three do not
    case 6:
      return in.u64();
    default:
      return kMax - in.byte();
  }
}

struct Table {
  std::vector<Player> players;
  std::uint64_t minimum_bet = 0;
  std::uint64_t seed = 0;
};

// Seat identifiers are unique ("p0", "p1", ...), so that a seat can be found by identifier.
inline Table read_table(Reader& in) {
  Table table;
  const std::size_t seats = in.byte() % kSeatKinds;
  table.minimum_bet = read_minimum_bet(in);
  table.seed = in.u64();
  for (std::size_t i = 0; i < seats; ++i) {
    const std::uint8_t kind = in.byte();
    std::string id(1, 'p');
    id += std::to_string(i);
    if (kind & 0x80) id.resize(kLongIdLength, '#');
    table.players.push_back(Player{std::move(id), read_balance(in, kind, seats)});
  }
  return table;
}

inline Action next_action(Reader& in, const RunningRound& round) {
  const std::uint64_t expected = round.expected_bet();
  const std::uint64_t minimum = round.minimum_bet();
  std::uint64_t to_call = 0;
  std::uint64_t remaining = 0;
  if (round.has_seat_to_act()) {
    to_call = expected - round.seat_to_act().committed_balance;
    remaining = round.seat_to_act().remaining_balance;
  }
  // The largest raise the seat can pay, if any.
  const std::uint64_t all_in = remaining > to_call ? remaining - to_call : 0;
  switch (in.byte() % 16) {
    case 0:
    case 1:
      return Action::fold();
    case 2:
    case 3:
    case 4:
      return Action::call();
    case 5:
      return Action::raise(0);
    case 6:
      return Action::raise(minimum);
    case 7:
      return Action::raise(minimum - 1);  // wraps to kMax for a zero minimum
    case 8:
      return Action::raise(all_in);
    case 9:
      return Action::raise(all_in + 1);
    case 10:
      return Action::raise(kMax - expected);  // lifts the bet level to exactly kMax
    case 11:
      return Action::raise(kMax - expected + 1);
    case 12:
      return Action::raise(kMax);
    case 13:
      return Action::raise(minimum + in.byte());
    case 14:
      return Action::raise(in.u64());
    default:
      return Action::raise(2 * minimum);
  }
}

inline std::size_t seat_of(const std::vector<Player>& start, const std::string& id) {
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i].player_id == id) return i;
  }
  fail("a seat with an identifier that was never dealt");
}

// The cards seen so far; each may be seen once.
struct DealtCards {
  std::uint64_t mask = 0;
  void add(Card card) {
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    check((mask & bit) == 0, "a card was dealt twice");
    mask |= bit;
  }
};

inline std::size_t history_entries(std::span<const RoundHistory> histories) {
  std::size_t entries = 0;
  for (const RoundHistory& history : histories) entries += history.size();
  return entries;
}

inline void check_running(const RunningRound& round, const std::vector<Player>& start) {
  const std::size_t count = start.size();
  const auto variant = static_cast<std::size_t>(round.variant());
  constexpr std::array<std::size_t, 4> kTableCards = {0, 3, 4, 5};
  check(variant < kTableCards.size(), "a running round in the Finished variant");
  check(round.table_cards().size() == kTableCards[variant], "table cards do not fit the round");
  check(round.histories().size() == variant + 1, "history lists do not fit the round");

  const Playlist<DealtPlayer>& playlist = round.playlist();
  check(playlist.size() == count && round.seat_count() == count, "the hand lost or gained seats");
  check(playlist.in_play_size() + playlist.removed_size() == count,
        "the containers do not add up to the seats");
  check(round.has_seat_to_act() || count == 1, "no seat to act in a running hand");
  check(playlist.in_play_size() >= 2 || count == 1, "a running hand with one seat in play");
  if (round.has_seat_to_act()) {
    check(&round.seat_to_act() == &round.seat(round.seat_to_act_position()),
          "the seat to act is not at its place");
  }

  // Every seat is in exactly one container, and found at its place in the seat list.
  std::vector<const DealtPlayer*> seats(count, nullptr);
  auto place = [&](const DealtPlayer& seat, std::size_t position, bool folded) {
    const std::size_t i = seat_of(start, seat.player_id);
    check(seats[i] == nullptr, "a seat is in two containers");
    check(position == i && &round.seat(i) == &seat, "a seat is not at its place");
    check(round.folded(i) == folded, "a seat's folded flag does not fit its container");
    seats[i] = &seat;
  };
  for (std::size_t i = 0; i < round.in_play_count(); ++i) {
    check(&round.in_play(i) == &playlist.in_play(i), "the seats in play are out of turn order");
    place(round.in_play(i), round.in_play_position(i), false);
  }
  for (std::size_t i = 0; i < playlist.removed_size(); ++i) {
    place(playlist.removed_at(i), playlist.position_removed(i), true);
  }

  std::uint64_t committed = 0;
  DealtCards dealt;
  for (std::size_t i = 0; i < count; ++i) {
    const DealtPlayer& seat = *seats[i];
    check(seat.remaining_balance + seat.committed_balance == start[i].balance &&
              seat.remaining_balance <= start[i].balance,
          "a seat's chips are not conserved");
    check(seat.committed_balance <= round.expected_bet(), "a seat committed above the bet level");
    committed += seat.committed_balance;
    check(committed >= seat.committed_balance, "committed chips overflow");
    dealt.add(seat.hand[0]);
    dealt.add(seat.hand[1]);
  }
  check(round.pot() == committed, "the pot is not the sum of the committed chips");
  for (Card card : round.table_cards()) dealt.add(card);
  check(dealt.mask == round.deck().drawn_mask(), "the dealt cards are not the deck's drawn cards");
}

// `before` is the round the last step was applied to.
inline void check_finished(const FinishedHand& hand, const RunningRound& before,
                           const std::vector<Player>& start, std::uint64_t total) {
  const std::vector<DealtPlayer>& players = hand.players();
  const std::vector<Player>& folded = hand.folded_players();
  check(!players.empty(), "a finished hand has no seat left");
  check(players.size() + folded.size() == start.size() && hand.seat_count() == start.size(),
        "a finished hand lost seats");
  check(players.size() == 1 || hand.table_cards().size() == 5,
        "a showdown before the river or a fold-out with two seats left");

  std::vector<bool> seen(start.size(), false);
  std::uint64_t sum = 0;
  DealtCards dealt;
  // The naive evaluator decides the winners, independently of the engine's.
  std::vector<Hand> hands;
  std::uint64_t paid = 0;
  for (std::size_t k = 0; k < players.size(); ++k) {
    const DealtPlayer& seat = players[k];
    const std::size_t i = seat_of(start, seat.player_id);
    check(!seen[i], "a seat is listed twice when finished");
    check(hand.player_position(k) == i, "a finished seat is not at its place");
    seen[i] = true;
    check(seat.committed_balance == 0 && seat.share_weight == 0, "bets not cleared after payout");
    check(hand.payout(k) <= seat.remaining_balance, "a payout above the final balance");
    paid += hand.payout(k);
    sum += seat.remaining_balance;
    check(sum >= seat.remaining_balance, "final balances overflow");
    for (Card card : seat.hand) dealt.add(card);
    hands.push_back(naive_best_hand(seat.hand, hand.table_cards()));
  }
  for (std::size_t k = 0; k < folded.size(); ++k) {
    const std::size_t i = seat_of(start, folded[k].player_id);
    check(!seen[i], "a seat is listed twice when finished");
    check(hand.folded_position(k) == i, "a folded seat is not at its place");
    seen[i] = true;
    check(folded[k].balance <= start[i].balance, "a folded seat gained chips");
    sum += folded[k].balance;
    check(sum >= folded[k].balance, "final balances overflow");
  }
  for (Card card : hand.table_cards()) dealt.add(card);
  check(sum <= total, "the payout created chips");
  check(paid <= hand.pot() && hand.pot() - paid == total - sum,
        "the payouts do not account for the pot");
  const Hand& winning = *std::ranges::max_element(hands);
  const auto winners = static_cast<std::uint64_t>(std::ranges::count(hands, winning));
  check(total - sum < winners, "more chips were lost than the split can leave over");

  // Each seat in play ends with its balance before the last step plus its payout, and only the
  // best hands are paid; the seat that acted last may have moved chips into the pot first.
  const std::string& actor = before.seat_to_act().player_id;
  for (std::size_t k = 0; k < players.size(); ++k) {
    check(hands[k] == winning || hand.payout(k) == 0, "a losing seat was paid");
    if (players[k].player_id == actor) continue;
    const DealtPlayer& seat = before.seat(hand.player_position(k));
    check(players[k].remaining_balance == seat.remaining_balance + hand.payout(k),
          "a seat's final balance is not its balance plus its payout");
  }
}

// What an applied step must have done to the seat that acted, given the round before it.
inline void check_step(const RunningRound& before, const BettingRound& after, Action action) {
  check(history_entries(after.histories()) == history_entries(before.histories()) + 1,
        "a step did not append exactly one history entry");
  const std::span<const RoundHistory> histories = after.histories();
  const ActionHistory& entry = histories.back().empty() ? histories[histories.size() - 2].back()
                                                        : histories.back().back();
  const DealtPlayer& actor = before.seat_to_act();
  check(entry.player_id == actor.player_id, "the history names the wrong seat");
  check(after.pot() >= before.pot() && after.expected_bet() >= before.expected_bet(),
        "the pot or the bet level went down");

  const std::uint64_t need = before.expected_bet() + action.amount() - actor.committed_balance;
  const bool raise_valid =
      action.kind() == Action::Kind::Raise && action.amount() >= before.minimum_bet() &&
      action.amount() <= kMax - before.expected_bet() && need <= actor.remaining_balance;
  if (action.kind() == Action::Kind::Raise && !raise_valid) {
    check(entry.action == Action::fold(), "a rejected raise was not recorded as a fold");
  } else {
    check(entry.action == action, "the history does not hold the action applied");
  }
  if (entry.action.kind() == Action::Kind::Fold) {
    check(after.pot() == before.pot() && after.expected_bet() == before.expected_bet(),
          "a fold moved chips");
  } else if (action.kind() == Action::Kind::Raise) {
    check(after.expected_bet() == before.expected_bet() + action.amount(),
          "a raise did not lift the bet level by its amount");
    check(after.pot() == before.pot() + need, "a raise did not put its chips in the pot");
  } else {
    const std::uint64_t to_call = before.expected_bet() - actor.committed_balance;
    check(after.pot() == before.pot() + std::min(to_call, actor.remaining_balance),
          "a call did not put the right chips in the pot");
  }

  // A seat that folded earlier never changes again.
  const Playlist<DealtPlayer>& was = before.playlist();
  if (const RunningRound* round = after.running()) {
    for (std::size_t i = 0; i < was.removed_size(); ++i) {
      check(round->playlist().removed_at(i) == was.removed_at(i), "a folded seat changed");
    }
    check(round->deck().drawn_mask() == before.deck().drawn_mask() ||
              round->variant() != before.variant(),
          "cards were dealt within a round");
  } else {
    for (std::size_t i = 0; i < was.removed_size(); ++i) {
      const Player& settled = after.finished()->folded_players()[i];
      check(settled.player_id == was.removed_at(i).player_id &&
                settled.balance == was.removed_at(i).remaining_balance,
            "a folded seat was not settled at its remaining balance");
    }
  }
}

inline bool is_message(const InternalError& error, const char* message) {
  return std::strcmp(error.what(), message) == 0;
}

// A deep copy of an environment's history, whatever container the environment holds it in.
template <class History>
std::vector<RoundHistory> rounds_of(const History& history) {
  std::vector<RoundHistory> rounds;
  for (std::size_t i = 0; i < history.size(); ++i) {
    rounds.emplace_back(history[i].begin(), history[i].end());
  }
  return rounds;
}

// An environment handed out during the hand and what it showed then. It must show the same
// whatever happens to the hand afterwards, and after the hand is gone.
struct TakenEnvironment {
  Environment environment;
  std::vector<RoundHistory> history;
};

// The views must agree with the round and leave it exactly as it was.
inline void check_views(const BettingRound& hand, std::vector<TakenEnvironment>& taken) {
  const BettingRound copy = hand;
  const std::vector<DealtPlayer> players = hand.get_players();
  check(hand == copy, "get_players() changed the round");
  const RunningRound* round = hand.running();
  if (round == nullptr) {
    check(players == hand.finished()->players(), "get_players() differs from the finished seats");
    return;
  }
  check(players.size() == round->in_play_count(), "get_players() has the wrong seats");
  for (std::size_t i = 0; i < players.size(); ++i) {
    check(players[i] == round->in_play(i), "get_players() is not in turn order");
  }

  std::optional<Environment> environment;
  try {
    environment = hand.get_environment();
  } catch (const InternalError& error) {
    check(is_message(error, kNoPlayer) && !round->has_seat_to_act(),
          "get_environment() failed with a seat to act");
  }
  check(hand == copy, "get_environment() changed the round");
  if (!environment) return;
  check(round->has_seat_to_act(), "get_environment() succeeded without a seat to act");
  check(std::ranges::equal(environment->table_cards, round->table_cards()),
        "the environment's table cards differ");
  check(environment->current_player == round->seat_to_act(),
        "the environment's seat to act differs");
  check(environment->player_states.size() + 1 == round->in_play_count(),
        "the environment shows the wrong seats");
  for (std::size_t i = 0; i < environment->player_states.size(); ++i) {
    check(environment->player_states[i] == round->in_play(i + 1).make_visible(),
          "the environment's other seats differ");
  }
  std::vector<RoundHistory> history = rounds_of(environment->game_history);
  check(std::ranges::equal(history, round->histories()), "the environment's history differs");
  check(environment->pot == round->pot() && environment->minimum_bet == round->minimum_bet() &&
            environment->expected_bet == round->expected_bet(),
        "the environment's amounts differ");
  taken.push_back({std::move(*environment), std::move(history)});
}

struct Seats {
  std::vector<Player> start;
  std::uint64_t total = 0;
  std::vector<TakenEnvironment> taken;
  std::vector<Action> applied;  // the actions update_state accepted, in order
};

// Applies one action. Returns false when the engine refused it, which it may only do where it
// documents an internal error, and then the round must be unchanged.
inline bool step(BettingRound& hand, Action action, Seats& seats) {
  const BettingRound before = hand;
  try {
    hand.update_state(action);
  } catch (const InternalError& error) {
    check(hand == before, "a failed step changed the round");
    if (before.is_finished()) {
      check(is_message(error, kAlreadyFinished), "wrong error for a finished hand");
    } else {
      check(is_message(error, kNoNextItem) && !before.running()->has_seat_to_act(),
            "an internal error with a seat to act");
    }
    return false;
  }
  check(!before.is_finished(), "an action was applied to a finished hand");
  seats.applied.push_back(action);
  check_step(*before.running(), hand, action);
  if (const FinishedHand* finished = hand.finished()) {
    check_finished(*finished, *before.running(), seats.start, seats.total);
  } else {
    check_running(*hand.running(), seats.start);
  }
  check_views(hand, seats.taken);
  return true;
}

// BatchHand deals the same table (or refuses it with the same message, `refusal`), applies the
// same actions as `hand` did and ends the same way.
inline void check_batch_hand(const Table& table, const std::optional<std::string>& refusal,
                             const std::vector<Action>& applied, const BettingRound* hand) {
  std::vector<std::uint64_t> balances;
  for (const Player& player : table.players) balances.push_back(player.balance);
  BatchHand batch;
  try {
    batch.deal(DealRng::from_seed(table.seed), balances, table.minimum_bet);
  } catch (const InternalError& error) {
    check(refusal && *refusal == error.what(), "BatchHand refused a table the engine deals");
    check(batch.is_finished() && batch.seat_count() == 0, "a refused BatchHand kept seats");
    return;
  }
  check(!refusal && hand != nullptr, "BatchHand dealt a table the engine refuses");
  for (const Action& action : applied) batch.act(action);
  check(batch.pot() == hand->pot() && batch.expected_bet() == hand->expected_bet() &&
            std::ranges::equal(batch.table_cards(), hand->table_cards()),
        "BatchHand's pot, bet level or table cards differ");
  const FinishedHand* finished = hand->finished();
  check(batch.is_finished() == (finished != nullptr), "BatchHand ended differently");
  if (finished == nullptr) {
    check(!batch.has_seat_to_act(), "BatchHand has a seat to act where the engine has none");
    return;
  }
  for (std::size_t i = 0; i < finished->players().size(); ++i) {
    check(batch.seat(finished->player_position(i)).remaining_balance ==
              finished->players()[i].remaining_balance,
          "BatchHand paid a seat differently");
  }
  for (std::size_t i = 0; i < finished->folded_players().size(); ++i) {
    check(batch.seat(finished->folded_position(i)).remaining_balance ==
              finished->folded_players()[i].balance,
          "BatchHand left a folded seat another balance");
  }
}

}  // namespace hand_checks

// A seeded input for play_checked_hand: 2 to 23 seats whose chips fit (large stacks
// included), any minimum bet choice, and up to 300 action bytes.
inline std::vector<std::uint8_t> random_hand_input(SeededRng& rng) {
  std::vector<std::uint8_t> input;
  auto byte = [&](std::uint64_t value) { input.push_back(static_cast<std::uint8_t>(value)); };
  const std::uint64_t seats = 2 + rng.below(22);
  byte(seats);
  byte(rng.below(12 * 16));
  for (int i = 0; i < 8; ++i) byte(rng.below(256));
  // Balance kinds 0 to 4 (see read_balance) and the bytes each reads.
  constexpr std::array<int, 5> kBalanceBytes = {0, 1, 1, 2, 1};
  for (std::uint64_t i = 0; i < seats; ++i) {
    const std::uint64_t kind = rng.below(kBalanceBytes.size());
    byte(kind | (rng.below(2) << 7));
    for (int k = 0; k < kBalanceBytes[kind]; ++k) byte(rng.below(256));
  }
  const std::uint64_t actions = rng.below(300);
  for (std::uint64_t i = 0; i < actions; ++i) byte(rng.below(256));
  return input;
}

// Plays the hand that `data` describes (see the top of this file), checking every step, the
// refusal of tables that cannot be dealt, the environments handed out, and that the same seed
// and actions replay the same hand. Throws BrokenInvariant.
inline HandEnd play_checked_hand(std::span<const std::uint8_t> data) {
  using namespace hand_checks;
  Reader in(data);
  Table table = read_table(in);
  Seats seats;
  seats.start = table.players;
  const std::vector<Player>& start = seats.start;
  bool balances_overflow = false;
  for (const Player& player : start) {
    balances_overflow = balances_overflow || player.balance > kMax - seats.total;
    seats.total += player.balance;
  }
  // The refusal a table must meet, the first that applies.
  std::optional<std::string> refusal;
  if (start.size() > 23) {
    refusal = "A hand can be dealt to at most 23 players (two cards each and five table cards "
              "from one deck), got more than 23";
  } else if (balances_overflow) {
    refusal = kBalancesOverflow;
  } else if (table.minimum_bet > kMax / 2) {
    refusal = kMinimumBetOverflow;
  } else if (start.empty()) {
    refusal = kNoNextItem;
  }

  std::optional<BettingRound> created;
  try {
    created.emplace(
        GameState::new_with_players(DealRng::from_seed(table.seed), start, table.minimum_bet));
  } catch (const InternalError& error) {
    check(refusal && *refusal == error.what(), "game creation failed for a table it accepts");
    check_batch_hand(table, refusal, {}, nullptr);
    return HandEnd::Refused;
  }
  check(!refusal, "a game was created for a table that must be refused");
  BettingRound& hand = *created;
  check(hand.variant() == BettingRound::Variant::Preflop, "a new game is not in the preflop");
  check(hand.expected_bet() == 2 * table.minimum_bet, "the opening bet level is wrong");
  check_running(*hand.running(), start);
  check_views(hand, seats.taken);

  while (!in.empty() && hand.running() != nullptr) {
    step(hand, next_action(in, *hand.running()), seats);
  }
  // Play the hand out so that the end of the hand is checked for most inputs. A hand with
  // nobody to act stops it.
  for (int i = 0; i < kMaxAutoSteps && !hand.is_finished(); ++i) {
    if (!step(hand, Action::call(), seats)) break;
  }
  const FinishedHand* finished = hand.finished();
  check(finished != nullptr || start.size() == 1, "a hand of two or more seats did not end");
  step(hand, Action::call(), seats);

  BettingRound replay =
      GameState::new_with_players(DealRng::from_seed(table.seed), start, table.minimum_bet);
  for (const Action& action : seats.applied) replay.update_state(action);
  check(replay == hand, "the same seed and actions gave another hand");
  check_batch_hand(table, refusal, seats.applied, &hand);

  const HandEnd end = finished == nullptr               ? HandEnd::NobodyToAct
                      : finished->players().size() == 1 ? HandEnd::FoldedOut
                                                         : HandEnd::Showdown;
  created.reset();
  for (const TakenEnvironment& taken : seats.taken) {
    check(rounds_of(taken.environment.game_history) == taken.history,
          "an environment's history changed after it was handed out");
  }
  return end;
}

}  // namespace tablesim::test_support
