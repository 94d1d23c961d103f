// Whole hands played by a fixed seeded policy, engine only: 15% fold, 15% minimum raise,
// otherwise call. Reports the time per action, game creation included.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game/game_state.hpp"

namespace tablesim {
namespace {

// A 64-bit linear congruential step that returns the high bits of the state. From the fixed seed,
// every run draws the same rolls.
struct PolicyRng {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Each seat gets 200 chips and a distinct name, from player0 to player(count-1).
std::vector<Player> seats(int count) {
  std::vector<Player> players;
  for (int i = 0; i < count; ++i) players.push_back(Player{"player" + std::to_string(i), 200});
  return players;
}

// A roll of 0–14 folds, 15–29 raises by 1 and 30–99 calls; for example, a roll of 20 raises.
Action policy(PolicyRng& rng) {
  const std::uint32_t roll = rng.next() % 100;
  if (roll < 15) return Action::fold();
  if (roll < 30) return Action::raise(1);
  return Action::call();
}

// The policy stream carries on across hands while the deal seed rises by one per hand, so each
// hand gets a fresh deal.
void BM_PlayHand(benchmark::State& state) {
  const std::vector<Player> players = seats(static_cast<int>(state.range(0)));
  PolicyRng rng{42};
  std::uint64_t seed = 0;
  std::int64_t actions = 0;
  for (auto _ : state) {
    BettingRound round = GameState::new_with_players(DealRng::from_seed(seed++), players, 1);
    while (!round.is_finished()) {
      round.update_state(policy(rng));
      ++actions;
    }
    benchmark::DoNotOptimize(round);
  }
  // kAvgIterations divides the total action count by the number of hands, and kIsRate with kInvert
  // turns that count into time per action.
  state.counters["actions/hand"] =
      benchmark::Counter(static_cast<double>(actions), benchmark::Counter::kAvgIterations);
  state.counters["ns/action"] = benchmark::Counter(
      static_cast<double>(actions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayHand)->Arg(2)->Arg(6)->Arg(9);

// Seed rises per iteration so each creation shuffles a different deck.
void BM_NewGame(benchmark::State& state) {
  const std::vector<Player> players = seats(static_cast<int>(state.range(0)));
  std::uint64_t seed = 0;
  for (auto _ : state) {
    BettingRound round = GameState::new_with_players(DealRng::from_seed(seed++), players, 1);
    benchmark::DoNotOptimize(round);
  }
}
BENCHMARK(BM_NewGame)->Arg(6);

void BM_GetEnvironment(benchmark::State& state) {
  // Built once with a fixed seed outside the timed loop, so only get_environment is measured.
  BettingRound round = GameState::new_with_players(DealRng::from_seed(7), seats(6), 1);
  for (int i = 0; i < 8; ++i) round.update_state(Action::call());  // a flop with history
  for (auto _ : state) {
    Environment environment = round.get_environment();
    benchmark::DoNotOptimize(environment);
  }
}
BENCHMARK(BM_GetEnvironment);

}  // namespace
}  // namespace tablesim
