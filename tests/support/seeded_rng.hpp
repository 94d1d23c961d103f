// The seeded generator of the tests: the same sequence on every platform, independent of the
// engine's own random source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "rules/card.hpp"

namespace tablesim::test_support {

// splitmix64.
struct SeededRng {
  std::uint64_t state;

  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Requires n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

  // N distinct cards in random order.
  template <std::size_t N>
  std::array<Card, N> deal() {
    std::array<int, kCardCount> deck;
    for (int i = 0; i < kCardCount; ++i) deck[static_cast<std::size_t>(i)] = i;
    std::array<Card, N> out;
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t j = i + below(kCardCount - i);
      std::swap(deck[i], deck[j]);
      out[i] = Card::from_index(deck[i]);
    }
    return out;
  }

  // `size` random bytes.
  std::vector<std::uint8_t> bytes(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(next() >> 56);
    return out;
  }
};

}  // namespace tablesim::test_support
