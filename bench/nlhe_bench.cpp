// Standard no-limit hold'em, engine only: whole hands by the peers' policy (15% fold when facing
// a bet, 15% smallest raise, otherwise check or call), reading the options at every decision;
// and the standard 7-card rank alone. Hand creation and dealing are included per hand.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "nlhe/hand_state.hpp"
#include "rules/deck.hpp"
#include "rules/standard_rank.hpp"

namespace tablesim::nlhe {
namespace {

// A 64-bit LCG: cheap and fixed, so every run plays the same decisions.
struct Lcg {
  std::uint64_t state;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

void BM_NlhePlayHand(benchmark::State& state) {
  const std::vector<std::uint64_t> stacks(static_cast<std::size_t>(state.range(0)), 200);
  Lcg rng{42};
  std::uint64_t seed = 0;
  std::int64_t actions = 0;
  for (auto _ : state) {
    HandState hand(stacks, Blinds{1, 2}, 0, deal_from_seed(static_cast<int>(stacks.size()), seed++));
    while (!hand.is_finished()) {
      const Legal legal = hand.legal();
      const std::uint32_t roll = rng.next() % 100;
      if (roll < 15 && legal.can_fold) {
        hand.act(ActionKind::Fold);
      } else if (roll < 30 && legal.min_raise_to) {
        hand.act(ActionKind::BetOrRaise, *legal.min_raise_to);
      } else {
        hand.act(ActionKind::CheckOrCall);
      }
      ++actions;
    }
    benchmark::DoNotOptimize(hand);
  }
  state.counters["actions/hand"] =
      benchmark::Counter(static_cast<double>(actions), benchmark::Counter::kAvgIterations);
  state.counters["ns/action"] = benchmark::Counter(
      static_cast<double>(actions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NlhePlayHand)->Arg(2)->Arg(6)->Arg(9);

void BM_StandardRank7(benchmark::State& state) {
  std::vector<std::array<Card, 7>> hands;
  Deck deck(DealRng::from_seed(5));
  for (int i = 0; i < 1024; ++i) {
    if (deck.cards_left() < 7) deck = Deck(DealRng::from_seed(static_cast<std::uint64_t>(i)));
    hands.push_back(deck.draw_n<7>());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(standard_rank(hands[i++ & 1023]));
  }
}
BENCHMARK(BM_StandardRank7);

}  // namespace
}  // namespace tablesim::nlhe
