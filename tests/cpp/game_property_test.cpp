// Many seeded random games with random actions, checking the engine's invariants after every
// step: chips are conserved, every seat is in exactly one container, one history entry per
// action, no card dealt twice, and the same seed and actions give the same game.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/game_state.hpp"

namespace tablesim {
namespace {

// The two shapes of a hand; a test that reads the wrong one fails with this exception.
const RunningRound& as_running(const BettingRound& round) {
  if (round.running() == nullptr) throw std::logic_error("the hand is finished");
  return *round.running();
}
const FinishedHand& as_finished(const BettingRound& round) {
  if (round.finished() == nullptr) throw std::logic_error("the hand is still running");
  return *round.finished();
}

constexpr std::uint64_t kMax = UINT64_MAX;
constexpr int kGames = 20000;

// splitmix64: a small generator whose sequence is the same everywhere.
struct TestRng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

struct Table {
  std::vector<Player> players;
  std::uint64_t minimum_bet;
  std::uint64_t seed;
  std::uint64_t total = 0;
};

Table random_table(TestRng& rng) {
  Table setup;
  const std::size_t seats = 2 + rng.below(22);
  const std::uint64_t kinds = rng.below(4);
  setup.minimum_bet = kinds == 0 ? 0 : kinds == 1 ? 1 : kinds == 2 ? 1 + rng.below(50) : kMax / 8;
  setup.seed = rng.next();
  for (std::size_t i = 0; i < seats; ++i) {
    std::uint64_t balance = 0;
    switch (rng.below(5)) {
      case 0:
        balance = 0;
        break;
      case 1:
        balance = 1 + rng.below(30);  // short stacks
        break;
      case 2:
      case 3:
        balance = 100 + rng.below(10000);
        break;
      case 4:
        balance = (kMax / 32) - rng.below(1000);  // large, and the total still fits
        break;
    }
    setup.total += balance;
    char id[16];
    std::snprintf(id, sizeof id, "s%zu", i);
    setup.players.push_back(Player{id, balance});
  }
  return setup;
}

Action random_action(TestRng& rng, const BettingRound& round) {
  const DealtPlayer& actor = as_running(round).seat_to_act();
  const std::uint64_t minimum = as_running(round).minimum_bet();
  const std::uint64_t to_call = round.expected_bet() - actor.committed_balance;
  const std::uint64_t room =
      actor.remaining_balance > to_call ? actor.remaining_balance - to_call : 0;
  switch (rng.below(24)) {
    case 0:
      return Action::fold();
    case 1:
      return Action::raise(minimum);
    case 2:
      return Action::raise(room);  // all in, if that is a valid raise
    case 3:
      return Action::raise(room + 1);  // unaffordable
    case 4:
      return Action::raise(minimum == 0 ? 0 : minimum - 1);
    case 5:
      return Action::raise(kMax - rng.below(3));  // would lift the bet level past 64 bits
    case 6:
      return Action::raise(minimum + rng.below(room + 1));
    default:
      return Action::call();
  }
}

void check_running(const BettingRound& round, const Table& setup, std::size_t actions) {
  const Playlist<DealtPlayer>& playlist = as_running(round).playlist();
  ASSERT_EQ(playlist.in_play_size() + playlist.removed_size(), setup.players.size());
  std::map<std::string, const DealtPlayer*> seats;
  for (std::size_t i = 0; i < playlist.in_play_size(); ++i) {
    seats[playlist.in_play(i).player_id] = &playlist.in_play(i);
  }
  for (std::size_t i = 0; i < playlist.removed_size(); ++i) {
    seats[playlist.removed_at(i).player_id] = &playlist.removed_at(i);
  }
  ASSERT_EQ(seats.size(), setup.players.size()) << "a seat is in two containers";

  std::uint64_t committed = 0;
  std::uint64_t cards_seen = 0;
  const auto see = [&](Card card) {
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    EXPECT_EQ(cards_seen & bit, 0u) << "card dealt twice: " << to_string(card);
    cards_seen |= bit;
  };
  for (const Player& player : setup.players) {
    const DealtPlayer& seat = *seats.at(player.player_id);
    EXPECT_EQ(seat.remaining_balance + seat.committed_balance, player.balance);
    EXPECT_LE(seat.committed_balance, round.expected_bet());
    committed += seat.committed_balance;
    for (Card card : seat.hand) see(card);
  }
  for (Card card : round.table_cards()) see(card);
  EXPECT_EQ(cards_seen, as_running(round).deck().drawn_mask());
  EXPECT_EQ(round.pot(), committed);

  std::size_t entries = 0;
  for (const RoundHistory& history : round.histories()) entries += history.size();
  EXPECT_EQ(entries, actions);
  EXPECT_EQ(round.histories().size(), static_cast<std::size_t>(round.variant()) + 1);
  const std::size_t table_sizes[] = {0, 3, 4, 5};
  EXPECT_EQ(round.table_cards().size(), table_sizes[static_cast<int>(round.variant())]);
}

void check_finished(const BettingRound& round, const Table& setup, std::size_t actions) {
  ASSERT_EQ(as_finished(round).players().size() + as_finished(round).folded_players().size(),
            setup.players.size());
  ASSERT_GE(as_finished(round).players().size(), 1u);
  std::uint64_t chips = 0;
  for (const DealtPlayer& seat : as_finished(round).players()) {
    chips += seat.remaining_balance;
    EXPECT_EQ(seat.committed_balance, 0u);
    EXPECT_EQ(seat.share_weight, 0u);
  }
  for (const Player& player : as_finished(round).folded_players()) chips += player.balance;
  // Only the rounding of tied shares can lose chips: less than one per winner.
  ASSERT_LE(chips, setup.total);
  EXPECT_LT(setup.total - chips, std::max<std::size_t>(as_finished(round).players().size(), 1));
  if (as_finished(round).players().size() == 1) {
    EXPECT_EQ(chips, setup.total);
  }

  std::size_t entries = 0;
  for (const RoundHistory& history : round.histories()) entries += history.size();
  EXPECT_EQ(entries, actions);
  EXPECT_GE(round.histories().size(), 1u);
  EXPECT_LE(round.histories().size(), 4u);
}

TEST(GameProperties, RandomGamesKeepTheInvariants) {
  TestRng rng{20261212};
  int finished_at_showdown = 0;
  for (int game = 0; game < kGames; ++game) {
    SCOPED_TRACE(testing::Message() << "game " << game);
    const Table setup = random_table(rng);
    BettingRound round = GameState::new_with_players(DealRng::from_seed(setup.seed), setup.players,
                                                     setup.minimum_bet);
    std::vector<Action> actions;
    while (!round.is_finished()) {
      ASSERT_LT(actions.size(), 100000u) << "the hand does not end";
      actions.push_back(random_action(rng, round));
      round.update_state(actions.back());
      if (!round.is_finished()) check_running(round, setup, actions.size());
      if (testing::Test::HasFatalFailure()) return;
    }
    check_finished(round, setup, actions.size());
    finished_at_showdown +=
        round.table_cards().size() == 5 && as_finished(round).players().size() > 1;

    BettingRound replay = GameState::new_with_players(DealRng::from_seed(setup.seed), setup.players,
                                                      setup.minimum_bet);
    for (const Action& action : actions) replay.update_state(action);
    ASSERT_EQ(replay, round) << "the same seed and actions gave another game";
  }
  EXPECT_GT(finished_at_showdown, kGames / 20);  // the random policy does reach showdowns
}

}  // namespace
}  // namespace tablesim
