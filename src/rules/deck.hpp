// The seeded random source and the deck it deals from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rules/card.hpp"

namespace tablesim {

// The deal's random source: the ChaCha keystream with 12 rounds, nonce 0 and block counter
// starting at 0, keyed by expanding a 64-bit seed with PCG32 (XSH-RR). The word sequence is a
// pure function of the seed on every platform. Copying copies the whole state, so a copy yields
// the same words as the original from then on.
class DealRng {
 public:
  // The generator in its initial state for `seed` (nothing buffered yet).
  static DealRng from_seed(std::uint64_t seed) noexcept;

  // The next 32-bit keystream word (little-endian words of consecutive blocks). Refills four
  // blocks at a time when the buffer is used up.
  std::uint32_t next_u32() noexcept;

  // Uniform in [low, high) by widening multiply with rejection; every attempt consumes one
  // word. Requires low < high.
  std::int32_t sample_range(std::int32_t low, std::int32_t high) noexcept;

  const std::array<std::uint32_t, 8>& key() const noexcept { return key_; }

  friend bool operator==(const DealRng&, const DealRng&) = default;

 private:
  void refill() noexcept;

  std::array<std::uint32_t, 8> key_{};
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, 2> nonce_{};
  std::uint32_t index_ = 64;  // 64: the buffer is used up
  std::array<std::uint32_t, 64> buffer_{};
};

// The cards dealt so far in one game plus the game's random source. A draw samples a suit, then
// a value, and samples both again while that card has already been dealt.
class Deck {
 public:
  explicit Deck(DealRng rng) noexcept : rng_(rng) {}

  // Deals one card not dealt before by this deck.
  // Throws InternalError "The deck has no cards left" when all 52 cards are dealt.
  Card draw();

  // N draws, element i being the i-th card drawn. Throws InternalError "The deck has no cards
  // left", before drawing anything, when fewer than N cards are left.
  template <std::size_t N>
  std::array<Card, N> draw_n() {
    ensure_cards_left(N);
    std::array<Card, N> cards;
    for (Card& card : cards) card = draw();
    return cards;
  }

  // Cards this deck can still deal (52 minus the cards dealt).
  int cards_left() const noexcept;
  bool is_drawn(Card card) const noexcept { return (drawn_ >> card.index()) & 1; }
  // Bit Card::index() is set for every card dealt so far.
  std::uint64_t drawn_mask() const noexcept { return drawn_; }

  // Throws InternalError "The deck has no cards left" when fewer than `count` cards are left.
  void ensure_cards_left(std::size_t count) const;

  friend bool operator==(const Deck&, const Deck&) = default;

 private:
  std::uint64_t drawn_ = 0;
  DealRng rng_;
};

}  // namespace tablesim
