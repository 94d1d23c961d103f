// Card rules benchmarks: hand evaluation, the deck and its random source.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "rules/card.hpp"
#include "rules/deck.hpp"
#include "rules/hand.hpp"

namespace {

using tablesim::Card;
using tablesim::DealRng;
using tablesim::Deck;

// Seeded random hands of `table_size` table cards plus two hole cards (dealt by the deck
// itself, so the cards are distinct). 4096 hands: enough to defeat branch-history memorising,
// small enough to stay in cache.
struct Hands {
  std::vector<std::array<Card, 2>> hole;
  std::vector<std::array<Card, 5>> table;
};

Hands make_hands(std::size_t count) {
  Hands hands;
  for (std::size_t i = 0; i < count; ++i) {
    Deck deck(DealRng::from_seed(0x5eed0000 + i));
    hands.hole.push_back(deck.draw_n<2>());
    hands.table.push_back(deck.draw_n<5>());
  }
  return hands;
}

const Hands& hands() {
  static const Hands h = make_hands(4096);
  return h;
}

void best_hand(benchmark::State& state, std::size_t table_size) {
  const Hands& h = hands();
  const std::size_t mask = h.hole.size() - 1;
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& table = h.table[i];
    benchmark::DoNotOptimize(tablesim::calculate_best_hand(
        h.hole[i], std::span<const Card>(table.data(), table_size)));
    i = (i + 1) & mask;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CalculateBestHand7(benchmark::State& state) { best_hand(state, 5); }
void BM_CalculateBestHand6(benchmark::State& state) { best_hand(state, 4); }
void BM_CalculateBestHand5(benchmark::State& state) { best_hand(state, 3); }
void BM_CalculateBestHand2(benchmark::State& state) { best_hand(state, 0); }
BENCHMARK(BM_CalculateBestHand7);
BENCHMARK(BM_CalculateBestHand6);
BENCHMARK(BM_CalculateBestHand5);
BENCHMARK(BM_CalculateBestHand2);

// calculate_hand on one five-card group (the literal evaluation).
void BM_CalculateHand5(benchmark::State& state) {
  const Hands& h = hands();
  const std::size_t mask = h.hole.size() - 1;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tablesim::calculate_hand(h.table[i]));
    i = (i + 1) & mask;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalculateHand5);

// A fresh deck per iteration dealing nine cards (two seats to the river).
void BM_DeckDealNine(benchmark::State& state) {
  std::uint64_t seed = 0;
  for (auto _ : state) {
    Deck deck(DealRng::from_seed(seed++));
    for (int i = 0; i < 9; ++i) benchmark::DoNotOptimize(deck.draw());
  }
  state.SetItemsProcessed(state.iterations() * 9);
}
BENCHMARK(BM_DeckDealNine);

// A full ten-seat game's deal: 25 cards from a fresh deck.
void BM_DeckDealTenSeats(benchmark::State& state) {
  std::uint64_t seed = 0;
  for (auto _ : state) {
    Deck deck(DealRng::from_seed(seed++));
    for (int seat = 0; seat < 10; ++seat) benchmark::DoNotOptimize(deck.draw_n<2>());
    benchmark::DoNotOptimize(deck.draw_n<3>());
    benchmark::DoNotOptimize(deck.draw());
    benchmark::DoNotOptimize(deck.draw());
  }
  state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(BM_DeckDealTenSeats);

// Per card: one draw; a fresh deck (seeding and its first refill included) every 26 cards,
// so the draws stay in the range a game reaches.
void BM_DeckDrawPerCard(benchmark::State& state) {
  std::uint64_t seed = 0;
  Deck deck(DealRng::from_seed(seed));
  int dealt = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(deck.draw());
    if (++dealt == 26) {
      deck = Deck(DealRng::from_seed(++seed));
      dealt = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeckDrawPerCard);

void BM_DealRngFromSeed(benchmark::State& state) {
  std::uint64_t seed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(DealRng::from_seed(seed++));
}
BENCHMARK(BM_DealRngFromSeed);

// One keystream word; includes the four-block refill every 64 words.
void BM_DealRngNextU32(benchmark::State& state) {
  DealRng rng = DealRng::from_seed(42);
  for (auto _ : state) benchmark::DoNotOptimize(rng.next_u32());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DealRngNextU32);

}  // namespace
