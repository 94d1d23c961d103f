#include "tables/tables.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tables/actions.hpp"
#include "tables/observation.hpp"
#include "tables/tablesim_hand.hpp"

namespace tablesim::tables {
namespace {

TEST(LegalActionsTest, FollowsTheRaiseRule) {
  struct Case {
    std::uint64_t stack, committed, bet_level, minimum_bet;
    LegalActions expected;
  };
  const Case cases[] = {
      // level with the bet: a free call, any raise up to the stack
      {100, 20, 20, 10, {0, true, true, 10, 100}},
      // 10 to call, then room for raises of 10 .. 90
      {100, 10, 20, 10, {10, false, true, 10, 90}},
      // exactly the minimum raise left after calling
      {20, 10, 20, 10, {10, false, true, 10, 10}},
      // one chip short of a minimum raise
      {19, 10, 20, 10, {10, false, false, 0, 0}},
      // short of the call: the call is all-in, no raise
      {5, 0, 20, 10, {5, false, false, 0, 0}},
      // nothing left
      {0, 20, 40, 10, {0, false, false, 0, 0}},
      // minimum bet 0: "RAISE 0" tops the seat up
      {7, 0, 0, 0, {0, true, true, 0, 7}},
  };
  for (const Case& c : cases) {
    const LegalActions got = legal_actions(c.stack, c.committed, c.bet_level, c.minimum_bet);
    SCOPED_TRACE(::testing::Message() << "stack " << c.stack << " committed " << c.committed
                                      << " level " << c.bet_level);
    EXPECT_EQ(got.to_call, c.expected.to_call);
    EXPECT_EQ(got.free, c.expected.free);
    EXPECT_EQ(got.can_raise, c.expected.can_raise);
    if (got.can_raise) {
      EXPECT_EQ(got.min_raise, c.expected.min_raise);
      EXPECT_EQ(got.max_raise, c.expected.max_raise);
    }
  }
}

TEST(ActionSetTest, MasksAndSizes) {
  const double fractions[] = {0.5, 1.0, 2.0};
  const ActionSet set(fractions, false);
  ASSERT_EQ(set.num_actions(), 6u);
  const LegalActions facing{5, false, true, 2, 15};
  EXPECT_EQ(set.legal_set(facing), 0b111111u);
  // pot 10: 5, 10, 20 clamped to 15; all-in 15
  EXPECT_EQ(set.action(facing, 10, 2), Action::raise(5));
  EXPECT_EQ(set.action(facing, 10, 3), Action::raise(10));
  EXPECT_EQ(set.action(facing, 10, 4), Action::raise(15));
  EXPECT_EQ(set.action(facing, 10, 5), Action::raise(15));
  // half of a pot of 3 rounds down to 1, below the minimum raise
  EXPECT_EQ(set.action(facing, 3, 2), Action::raise(2));
  EXPECT_EQ(set.action(facing, 10, 0), Action::fold());
  EXPECT_EQ(set.action(facing, 10, 6), std::nullopt);

  const LegalActions free_no_raise{0, true, false, 0, 0};
  EXPECT_EQ(set.legal_set(free_no_raise), 0b10u);
  EXPECT_EQ(set.action(free_no_raise, 10, 0), std::nullopt);
  EXPECT_EQ(set.action(free_no_raise, 10, 5), std::nullopt);
  EXPECT_EQ(ActionSet(fractions, true).legal_set(free_no_raise), 0b11u);
  // a pot too large for a double's integer range still clamps
  EXPECT_EQ(set.action(facing, UINT64_MAX, 4), Action::raise(15));
}

// Random hands through the engine: a raise is applied as a raise exactly when the legal actions
// allow it, and the mirrored state keeps every chip.
TEST(TablesimHandTest, LegalRaisesAreAppliedAsRaises) {
  std::mt19937_64 rng(7);
  int raises = 0;
  for (int hand_number = 0; hand_number < 400; ++hand_number) {
    const std::size_t seats = 2 + rng() % 3;
    const std::uint64_t minimum_bet = rng() % 3;
    std::vector<std::uint64_t> stacks(seats);
    for (auto& stack : stacks) stack = rng() % 12;
    const std::uint64_t total = std::accumulate(stacks.begin(), stacks.end(), std::uint64_t{0});
    TablesimHand hand;
    TableState state;
    hand.deal(stacks, minimum_bet, rng(), state);
    while (!state.finished) {
      const LegalActions legal = legal_actions(state, state.actor);
      const std::uint64_t n = rng() % (state.seats[state.actor].stack + 3);
      const bool allowed = legal.can_raise && n >= legal.min_raise && n <= legal.max_raise;
      const Move move = hand.apply(Action::raise(n), state);
      ASSERT_EQ(move, allowed ? Move::Raise : Move::Fold) << "RAISE " << n;
      raises += allowed;
      std::uint64_t chips = state.finished ? 0 : state.pot;
      for (std::size_t i = 0; i < seats; ++i) chips += state.seats[i].stack;
      if (state.finished) {
        // a split remainder goes to nobody: less than one chip per seat
        ASSERT_LE(chips, total);
        ASSERT_GT(chips + seats, total);
      } else {
        ASSERT_EQ(chips, total);
      }
    }
  }
  EXPECT_GT(raises, 100);
}

// Owns the arrays a Tables writes.
struct Arrays {
  Arrays(std::size_t tables, std::size_t seats, std::size_t actions, std::size_t obs_size)
      : observations(tables * obs_size),
        masks(tables * actions),
        actors(tables),
        rewards(tables * seats),
        dones(tables) {}
  Outputs outputs() {
    return {observations.data(), reinterpret_cast<bool*>(masks.data()), actors.data(),
            rewards.data(), reinterpret_cast<bool*>(dones.data())};
  }
  friend bool operator==(const Arrays&, const Arrays&) = default;

  std::vector<float> observations;
  std::vector<std::uint8_t> masks;
  std::vector<std::int32_t> actors;
  std::vector<std::int64_t> rewards;
  std::vector<std::uint8_t> dones;
};

TablesConfig config(std::size_t tables, std::size_t seats, std::size_t threads) {
  TablesConfig c;
  c.num_tables = tables;
  c.seats = seats;
  c.stacks.assign(seats, 40);
  c.stacks[0] = 25;
  c.seed = 3;
  c.threads = threads;
  c.record = true;
  return c;
}

TEST(TablesTest, SameResultsForEveryThreadCount) {
  // Enough tables for several runs of tables per thread, and a short last run.
  const std::size_t n = 4 * Tables::kChunk + 5, seats = 5;
  std::vector<Arrays> arrays;
  std::vector<std::unique_ptr<Tables>> batches;
  for (int i = 0; i < 3; ++i) arrays.emplace_back(n, seats, 6, ObservationLayout(seats).size());
  for (std::size_t i = 0; i < 3; ++i) {
    batches.push_back(std::make_unique<Tables>(config(n, seats, i + 1), arrays[i].outputs()));
    batches[i]->reset(std::nullopt);
  }
  std::mt19937_64 rng(11);
  std::vector<std::int64_t> actions(n);
  std::size_t finished = 0;
  for (int step = 0; step < 300; ++step) {
    for (std::size_t t = 0; t < n; ++t) {
      std::vector<std::int64_t> legal{-1};
      for (std::int64_t a = 0; a < 6; ++a) {
        if (arrays[0].masks[t * 6 + a]) legal.push_back(a);
      }
      actions[t] = legal[rng() % legal.size()];
    }
    for (auto& batch : batches) {
      ASSERT_FALSE(batch->check_actions(actions));
      batch->step(actions);
    }
    ASSERT_TRUE(arrays[1] == arrays[0]);
    ASSERT_TRUE(arrays[2] == arrays[0]);
    for (std::size_t t = 0; t < n; ++t) {
      if (!arrays[0].dones[t]) continue;
      ++finished;
      // rewards add up to minus the split remainder, which is below one chip per seat
      std::int64_t sum = 0;
      for (std::size_t s = 0; s < seats; ++s) sum += arrays[0].rewards[t * seats + s];
      ASSERT_LE(sum, 0);
      ASSERT_GT(sum, -static_cast<std::int64_t>(seats));
    }
  }
  const std::vector<HandRecord> records = batches[0]->take_records();
  EXPECT_EQ(records.size(), finished);
  EXPECT_TRUE(batches[1]->take_records() == records);
  EXPECT_TRUE(batches[2]->take_records() == records);
  EXPECT_TRUE(batches[0]->take_records().empty());
}

TEST(TablesTest, RefusesIllegalActions) {
  Arrays arrays(2, 2, 6, ObservationLayout(2).size());
  Tables batch(config(2, 2, 1), arrays.outputs());
  batch.reset(std::nullopt);
  // Preflop, the second seat faces the first seat's larger forced bet: everything is legal.
  const std::vector<std::int64_t> fine{1, -1};
  EXPECT_FALSE(batch.check_actions(fine));
  batch.step(fine);
  // Heads-up, the call ends the preflop round; on the flop nothing is owed, so fold is masked.
  const auto masked = batch.check_actions(std::vector<std::int64_t>{0, 1});
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->table, 0u);
  EXPECT_EQ(masked->reason, BadAction::Reason::Masked);
  const auto out_of_range = batch.check_actions(std::vector<std::int64_t>{1, 6});
  ASSERT_TRUE(out_of_range);
  EXPECT_EQ(out_of_range->table, 1u);
  EXPECT_EQ(out_of_range->reason, BadAction::Reason::OutOfRange);
  EXPECT_TRUE(batch.check_actions(std::vector<std::int64_t>{-2, 1}));
}

TEST(RoundLogTest, KeepsTheLatestActionsOldestFirst) {
  RoundLog log;
  for (std::size_t i = 0; i < kHistoryWidth + 3; ++i) log.add(i % 5, Move::Raise, 100 + i);
  EXPECT_EQ(log.count(), kHistoryWidth + 3);
  ASSERT_EQ(log.kept(), kHistoryWidth);
  for (std::size_t i = 0; i < kHistoryWidth; ++i) {
    EXPECT_EQ(log.seat(i), (i + 3) % 5);
    EXPECT_EQ(log.amount(i), static_cast<double>(103 + i));
  }
  log.clear();
  EXPECT_EQ(log.kept(), 0u);
}

TEST(ObservationTest, ThreeSeatFixture) {
  // Seats of 100, 100, 100 chips, minimum bet 10: seat 1 to act, seat 0 posted 20, seat 2 10.
  const std::size_t width = 4;
  TablesConfig c = config(1, width, 1);
  c.minimum_bet = 10;
  Arrays arrays(1, width, 6, ObservationLayout(width).size());
  Tables batch(c, arrays.outputs());
  batch.reset(std::nullopt);
  const std::uint8_t table_seats[] = {3, 0, 2};  // hand seat i sits at table seat table_seats[i]
  const std::uint64_t stacks[] = {100, 100, 100};
  batch.start_hand(0, stacks, 5, table_seats);
  EXPECT_EQ(arrays.actors[0], 0);

  const ObservationLayout layout(width);
  const float* obs = arrays.observations.data();
  EXPECT_EQ(std::count(obs, obs + 52, 1.0f), 2);
  EXPECT_EQ(std::count(obs + 52, obs + 104, 1.0f), 0);
  EXPECT_EQ(obs[ObservationLayout::kStreet], 1.0f);
  EXPECT_EQ(obs[ObservationLayout::kPosition], 1.0f);
  EXPECT_EQ(obs[ObservationLayout::kSeatCount], 3.0f);
  EXPECT_EQ(obs[ObservationLayout::kToAct], 1.0f);
  // observer (hand seat 1), then hand seat 2, then hand seat 0; the fourth slot is empty
  const std::vector<float> seats(obs + ObservationLayout::kSeats, obs + layout.pot());
  EXPECT_EQ(seats, (std::vector<float>{10, 0, 0, 0, 9, 1, 0, 0, 8, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(obs[layout.pot()], 3.0f);
  EXPECT_EQ(obs[layout.to_call()], 2.0f);
  EXPECT_EQ(obs[layout.can_raise()], 1.0f);
  EXPECT_EQ(obs[layout.min_raise()], 1.0f);
  EXPECT_EQ(obs[layout.max_raise()], 8.0f);

  // After a call, hand seat 2 sees it one seat behind itself; table seat 1 is not in the hand.
  batch.step(std::vector<std::int64_t>{1});
  std::vector<float> seen(layout.size());
  ASSERT_TRUE(batch.observe(0, 2, seen.data()));
  // the history's first entry in each column: seat, move, amount
  const float* history = seen.data() + layout.history();
  EXPECT_EQ((std::vector<float>{history[0], history[1], history[kHistoryWidth],
                                history[2 * kHistoryWidth]}),
            (std::vector<float>{3, 0, 2, 0}));
  EXPECT_EQ(std::vector<float>(seen.begin() + ObservationLayout::kSeats,
                               seen.begin() + ObservationLayout::kSeats + 4),
            (std::vector<float>{9, 1, 0, 0}));
  EXPECT_FALSE(batch.observe(0, 1, seen.data()));
  // every slot is written, whatever the buffer held
  std::vector<float> dirty(layout.size(), 7.0f);
  ASSERT_TRUE(batch.observe(0, 2, dirty.data()));
  EXPECT_EQ(dirty, seen);
}

}  // namespace
}  // namespace tablesim::tables
