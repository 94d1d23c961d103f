// libFuzzer target for whole hands. The input describes a table and a sequence of actions; the
// hand is played with BettingRound::update_state and the engine's invariants are checked after
// every step. Anything unexpected aborts.
//
// Input layout (bytes read front to back; a missing byte reads as 0):
//   seat count  1 byte, modulo 29 (0 and 27..28 exercise the refusals at creation)
//   minimum bet 1 byte choosing from kMinimumBets, or an 8-byte value
//   seed        8 bytes
//   per seat    1 byte choosing a balance kind (low 3 bits) and a long identifier (bit 7), then
//               the bytes that kind needs
//   actions     1 byte each choosing the action (see next_action), then the bytes it needs
// When the actions run out before the hand ends, every seat calls until it does.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/game_state.hpp"
#include "rules/hand.hpp"
#include "rules/internal_error.hpp"

namespace tablesim {
namespace {

constexpr std::uint64_t kMax = UINT64_MAX;
constexpr std::size_t kSeatKinds = 29;
// Longer than any small-string buffer, so identifiers live on the heap and moves are visible to
// the address sanitizer.
constexpr std::size_t kLongIdLength = 40;
// Bounds the calls played after the input runs out; a hand of 26 seats that only calls needs
// about a hundred.
constexpr int kMaxAutoSteps = 1000;

constexpr const char* kNoNextItem = "There should always be a next item";
constexpr const char* kNoCardsLeft = "The deck has no cards left";
constexpr const char* kChipsOverflow = "The chips in play exceed 18446744073709551615";
constexpr const char* kAlreadyFinished = "The game is already finished";
constexpr const char* kNoPlayer = "There must always be at least one player";

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "game_fuzz: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

const RunningRound& as_running(const BettingRound& round) {
  if (round.running() == nullptr) fail("a running round was read from a finished hand");
  return *round.running();
}
const FinishedHand& as_finished(const BettingRound& round) {
  if (round.finished() == nullptr) fail("a finished hand was read from a running round");
  return *round.finished();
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

std::uint64_t read_minimum_bet(Reader& in) {
  constexpr std::array<std::uint64_t, 12> kMinimumBets = {
      0, 1, 2, 5, 10, 100, 1000, kMax / 4, kMax / 2 - 1, kMax / 2, kMax / 2 + 1, kMax};
  const std::uint8_t choice = in.byte();
  if (choice >= kMinimumBets.size() * 16) return in.u64();
  return kMinimumBets[choice % kMinimumBets.size()];
}

std::uint64_t read_balance(Reader& in, std::uint8_t kind, std::size_t seats) {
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

Table read_table(Reader& in) {
  Table table;
  const std::size_t seats = in.byte() % kSeatKinds;
  table.minimum_bet = read_minimum_bet(in);
  table.seed = in.u64();
  for (std::size_t i = 0; i < seats; ++i) {
    const std::uint8_t kind = in.byte();
    std::string id = "p" + std::to_string(i);
    if (kind & 0x80) id.resize(kLongIdLength, '#');
    table.players.push_back(Player{std::move(id), read_balance(in, kind, seats)});
  }
  return table;
}

Action next_action(Reader& in, const BettingRound& round) {
  const std::uint64_t expected = round.expected_bet();
  const std::uint64_t minimum = as_running(round).minimum_bet();
  std::uint64_t to_call = 0;
  std::uint64_t remaining = 0;
  if (as_running(round).playlist().queue_size() > 0) {
    const DealtPlayer& actor = as_running(round).playlist().queue_at(0);
    to_call = expected - actor.committed_balance;
    remaining = actor.remaining_balance;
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

// Seats are told apart by their identifiers, which read_table makes unique.
std::size_t seat_of(const std::vector<Player>& start, const std::string& id) {
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i].player_id == id) return i;
  }
  fail("a seat with an identifier that was never dealt");
}

std::size_t history_entries(const BettingRound& round) {
  std::size_t entries = 0;
  for (const RoundHistory& history : round.histories()) entries += history.size();
  return entries;
}

void check_running(const BettingRound& round, const std::vector<Player>& start) {
  const std::size_t count = start.size();
  const auto variant = static_cast<std::size_t>(round.variant());
  constexpr std::array<std::size_t, 4> kTableCards = {0, 3, 4, 5};
  check(round.table_cards().size() == kTableCards[variant], "table cards do not fit the round");
  check(round.histories().size() == variant + 1, "history lists do not fit the round");

  const Playlist<DealtPlayer>& playlist = as_running(round).playlist();
  check(playlist.size() == count, "the playlist lost or gained seats");
  check(playlist.in_play_size() + playlist.removed_size() == count,
        "the containers do not add up to the seats");
  check(playlist.queue_size() > 0 || count == 1, "no seat to act in a running hand");
  check(playlist.in_play_size() >= 2 || count == 1, "a running hand with one seat in play");

  std::vector<const DealtPlayer*> seats(count, nullptr);
  auto place = [&](const DealtPlayer& seat) {
    const std::size_t i = seat_of(start, seat.player_id);
    check(seats[i] == nullptr, "a seat is in two containers");
    seats[i] = &seat;
  };
  for (std::size_t i = 0; i < playlist.in_play_size(); ++i) place(playlist.in_play(i));
  for (std::size_t i = 0; i < playlist.removed_size(); ++i) place(playlist.removed_at(i));

  std::uint64_t committed = 0;
  std::uint64_t dealt = 0;
  auto deal = [&](Card card) {
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    check((dealt & bit) == 0, "a card was dealt twice");
    dealt |= bit;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const DealtPlayer& seat = *seats[i];
    check(seat.remaining_balance + seat.committed_balance == start[i].balance &&
              seat.remaining_balance <= start[i].balance,
          "a seat's chips are not conserved");
    check(seat.committed_balance <= round.expected_bet(), "a seat committed above the bet level");
    committed += seat.committed_balance;
    check(committed >= seat.committed_balance, "committed chips overflow");
    deal(seat.hand[0]);
    deal(seat.hand[1]);
  }
  check(round.pot() == committed, "the pot is not the sum of the committed chips");
  for (Card card : round.table_cards()) deal(card);
  check(dealt == as_running(round).deck().drawn_mask(),
        "the dealt cards are not the deck's drawn cards");
}

void check_finished(const BettingRound& round, const BettingRound& before,
                    const std::vector<Player>& start, std::uint64_t total) {
  const std::vector<DealtPlayer>& players = as_finished(round).players();
  const std::vector<Player>& folded = as_finished(round).folded_players();
  check(!players.empty(), "a finished hand has no seat left");
  check(players.size() + folded.size() == start.size(), "a finished hand lost seats");

  std::vector<bool> seen(start.size(), false);
  std::uint64_t sum = 0;
  std::uint64_t dealt = 0;
  std::vector<Hand> hands;
  for (const DealtPlayer& seat : players) {
    const std::size_t i = seat_of(start, seat.player_id);
    check(!seen[i], "a seat is listed twice when finished");
    seen[i] = true;
    check(seat.committed_balance == 0 && seat.share_weight == 0, "bets not cleared after payout");
    sum += seat.remaining_balance;
    check(sum >= seat.remaining_balance, "final balances overflow");
    for (Card card : seat.hand) {
      const std::uint64_t bit = std::uint64_t{1} << card.index();
      check((dealt & bit) == 0, "a card was dealt twice");
      dealt |= bit;
    }
    hands.push_back(calculate_best_hand(seat.hand, round.table_cards()));
  }
  for (const Player& seat : folded) {
    const std::size_t i = seat_of(start, seat.player_id);
    check(!seen[i], "a seat is listed twice when finished");
    seen[i] = true;
    check(seat.balance <= start[i].balance, "a folded seat gained chips");
    sum += seat.balance;
    check(sum >= seat.balance, "final balances overflow");
  }
  for (Card card : round.table_cards()) {
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    check((dealt & bit) == 0, "a card was dealt twice");
    dealt |= bit;
  }
  check(sum <= total, "the payout created chips");
  const auto best =
      static_cast<std::uint64_t>(std::ranges::count(hands, *std::ranges::max_element(hands)));
  check(total - sum < best, "more chips were lost than the split can leave over");

  // Seats that did not act in the last step kept their balances until the payout: a loser gets
  // nothing back and a winner does not lose.
  const std::string& actor = as_running(before).playlist().queue_at(0).player_id;
  const Hand& winning = *std::ranges::max_element(hands);
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (players[i].player_id == actor) continue;
    const Playlist<DealtPlayer>& playlist = as_running(before).playlist();
    for (std::size_t k = 0; k < playlist.in_play_size(); ++k) {
      const DealtPlayer& seat = playlist.in_play(k);
      if (seat.player_id != players[i].player_id) continue;
      check(hands[i] == winning ? players[i].remaining_balance >= seat.remaining_balance
                                : players[i].remaining_balance == seat.remaining_balance,
            "the payout changed a losing seat or took from a winner");
    }
  }
  check(players.size() == 1 || round.table_cards().size() == 5,
        "a showdown before the river or a fold-out with two seats left");
}

// What an applied step must have done to the seat that acted, given the round before it.
void check_step(const BettingRound& before, const BettingRound& after, Action action) {
  check(history_entries(after) == history_entries(before) + 1,
        "a step did not append exactly one history entry");
  const ActionHistory& entry = after.histories().back().empty()
                                   ? after.histories()[after.histories().size() - 2].back()
                                   : after.histories().back().back();
  const DealtPlayer& actor = as_running(before).playlist().queue_at(0);
  check(entry.player_id == actor.player_id, "the history names the wrong seat");
  check(after.pot() >= before.pot() && after.expected_bet() >= before.expected_bet(),
        "the pot or the bet level went down");

  const std::uint64_t need = before.expected_bet() + action.amount() - actor.committed_balance;
  const bool raise_valid =
      action.kind() == Action::Kind::Raise && action.amount() >= as_running(before).minimum_bet() &&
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
  if (!after.is_finished()) {
    for (std::size_t i = 0; i < as_running(before).playlist().removed_size(); ++i) {
      check(as_running(after).playlist().removed_at(i) ==
                as_running(before).playlist().removed_at(i),
            "a folded seat changed");
    }
    check(as_running(after).deck().drawn_mask() == as_running(before).deck().drawn_mask() ||
              after.variant() != before.variant(),
          "cards were dealt within a round");
  } else {
    for (std::size_t i = 0; i < as_running(before).playlist().removed_size(); ++i) {
      const DealtPlayer& seat = as_running(before).playlist().removed_at(i);
      const Player& settled = as_finished(after).folded_players()[i];
      check(settled.player_id == seat.player_id && settled.balance == seat.remaining_balance,
            "a folded seat was not settled at its remaining balance");
    }
  }
}

bool is_message(const InternalError& error, const char* message) {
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
void check_views(const BettingRound& round, std::vector<TakenEnvironment>& taken) {
  const BettingRound copy = round;
  const std::vector<DealtPlayer> players = round.get_players();
  check(round == copy, "get_players() changed the round");
  if (round.is_finished()) {
    check(players == as_finished(round).players(), "get_players() differs from the finished seats");
    return;
  }
  const Playlist<DealtPlayer>& playlist = as_running(round).playlist();
  check(players.size() == playlist.in_play_size(), "get_players() has the wrong seats");
  for (std::size_t i = 0; i < players.size(); ++i) {
    check(players[i] == playlist.in_play(i), "get_players() is not in turn order");
  }

  std::optional<Environment> environment;
  try {
    environment = round.get_environment();
  } catch (const InternalError& error) {
    check(is_message(error, kNoPlayer) && playlist.queue_size() == 0,
          "get_environment() failed with a seat to act");
  }
  check(round == copy, "get_environment() changed the round");
  if (!environment) return;
  check(playlist.queue_size() > 0, "get_environment() succeeded without a seat to act");
  check(std::ranges::equal(environment->table_cards, round.table_cards()),
        "the environment's table cards differ");
  check(environment->current_player == playlist.queue_at(0),
        "the environment's seat to act differs");
  check(environment->player_states.size() + 1 == playlist.in_play_size(),
        "the environment shows the wrong seats");
  for (std::size_t i = 0; i < environment->player_states.size(); ++i) {
    check(environment->player_states[i] == playlist.in_play(i + 1).make_visible(),
          "the environment's other seats differ");
  }
  std::vector<RoundHistory> history = rounds_of(environment->game_history);
  check(std::ranges::equal(history, round.histories()), "the environment's history differs");
  check(environment->pot == round.pot() &&
            environment->minimum_bet == as_running(round).minimum_bet() &&
            environment->expected_bet == round.expected_bet(),
        "the environment's amounts differ");
  taken.push_back({std::move(*environment), std::move(history)});
}

// Applies one action. Returns false when the engine refused it, which it may only do where it
// documents an internal error, and then the round must be unchanged.
struct Seats {
  std::vector<Player> start;
  std::uint64_t total = 0;
  std::vector<TakenEnvironment> taken;
};

bool step(BettingRound& round, Action action, Seats& seats) {
  const std::vector<Player>& start = seats.start;
  const BettingRound before = round;
  try {
    round.update_state(action);
  } catch (const InternalError& error) {
    check(round == before, "a failed step changed the round");
    if (before.is_finished()) {
      check(is_message(error, kAlreadyFinished), "wrong error for a finished hand");
    } else if (as_running(before).playlist().queue_size() == 0) {
      check(is_message(error, kNoNextItem), "wrong error without a seat to act");
    } else {
      const std::size_t needed = before.variant() == BettingRound::Variant::Preflop ? 3 : 1;
      check(
          is_message(error, kNoCardsLeft) &&
              as_running(before).deck().cards_left() < static_cast<int>(needed),
          "an internal error that the deck does not explain");
    }
    return false;
  }
  check(!before.is_finished(), "an action was applied to a finished hand");
  check_step(before, round, action);
  if (round.is_finished()) {
    check_finished(round, before, start, seats.total);
  } else {
    check_running(round, start);
  }
  check_views(round, seats.taken);
  return true;
}

void run(std::span<const std::uint8_t> data) {
  Reader in(data);
  Table table = read_table(in);
  Seats seats{.start = table.players};
  const std::vector<Player>& start = seats.start;
  bool overflow = table.minimum_bet > kMax / 2;
  for (const Player& player : start) {
    overflow = overflow || player.balance > kMax - seats.total;
    seats.total += player.balance;
  }

  std::optional<BettingRound> created;
  try {
    created.emplace(GameState::new_with_players(DealRng::from_seed(table.seed),
                                                std::move(table.players), table.minimum_bet));
  } catch (const InternalError& error) {
    const bool explained = (overflow && is_message(error, kChipsOverflow)) ||
                           (start.empty() && is_message(error, kNoNextItem)) ||
                           (start.size() > 26 && is_message(error, kNoCardsLeft));
    check(explained, "game creation failed for a table it accepts");
    return;
  }
  check(!overflow, "a game was created whose chips exceed 64 bits");
  check(!start.empty() && start.size() <= 26, "a game was created with an impossible seat count");
  BettingRound& round = *created;
  check(round.variant() == BettingRound::Variant::Preflop, "a new game is not in the preflop");
  check(round.expected_bet() == 2 * table.minimum_bet, "the opening bet level is wrong");
  check_running(round, start);
  check_views(round, seats.taken);

  while (!in.empty() && !round.is_finished()) {
    step(round, next_action(in, round), seats);
  }
  // Play the hand out so that the end of the hand is checked for most inputs. A deck that runs
  // out stops it: the hand cannot go on until a raise or a fold changes the round.
  for (int i = 0; i < kMaxAutoSteps && !round.is_finished(); ++i) {
    if (!step(round, Action::call(), seats)) break;
  }
  if (round.is_finished()) step(round, Action::call(), seats);

  created.reset();
  for (const TakenEnvironment& taken : seats.taken) {
    check(rounds_of(taken.environment.game_history) == taken.history,
          "an environment's history changed after it was handed out");
  }
}

}  // namespace
}  // namespace tablesim

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    tablesim::run({data, size});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "game_fuzz: unexpected exception: %s\n", error.what());
    std::abort();
  }
  return 0;
}
