#include "rules/deck.hpp"

#include <bit>

#include "rules/internal_error.hpp"

namespace tablesim {

namespace {

constexpr std::uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kPcgIncrement = 11634580027462260723ULL;

// "expand 32-byte k" read as four little-endian words.
constexpr std::array<std::uint32_t, 4> kChaChaConstants{0x61707865U, 0x3320646eU, 0x79622d32U,
                                                        0x6b206574U};
constexpr int kDoubleRounds = 6;  // ChaCha12
constexpr int kBlockWords = 16;
constexpr int kBlocksPerRefill = 4;
constexpr std::uint32_t kBufferWords = kBlockWords * kBlocksPerRefill;

constexpr std::uint64_t kAllCards = (std::uint64_t{1} << kCardCount) - 1;

// The four blocks of one refill are computed side by side: word w of block b lives in
// x[w][b]. Each operation runs over the four lanes, which the compiler can turn into vector
// instructions; the result is the same as four separate block computations.
using Lanes = std::array<std::uint32_t, kBlocksPerRefill>;

inline void quarter_round(std::array<Lanes, kBlockWords>& x, int a, int b, int c, int d) noexcept {
  for (int l = 0; l < kBlocksPerRefill; ++l) {
    x[a][l] += x[b][l];
    x[d][l] = std::rotl(x[d][l] ^ x[a][l], 16);
    x[c][l] += x[d][l];
    x[b][l] = std::rotl(x[b][l] ^ x[c][l], 12);
    x[a][l] += x[b][l];
    x[d][l] = std::rotl(x[d][l] ^ x[a][l], 8);
    x[c][l] += x[d][l];
    x[b][l] = std::rotl(x[b][l] ^ x[c][l], 7);
  }
}

}  // namespace

DealRng DealRng::from_seed(std::uint64_t seed) noexcept {
  DealRng rng;
  std::uint64_t state = seed;
  for (std::uint32_t& word : rng.key_) {
    state = state * kPcgMultiplier + kPcgIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<int>(state >> 59);
    word = std::rotr(xorshifted, rot);
  }
  rng.counter_ = 0;
  rng.nonce_ = {0, 0};
  rng.index_ = kBufferWords;
  return rng;
}

void DealRng::refill() noexcept {
  std::array<Lanes, kBlockWords> input;
  for (int l = 0; l < kBlocksPerRefill; ++l) {
    const std::uint64_t block = counter_ + static_cast<std::uint64_t>(l);  // modulo 2^64
    for (int w = 0; w < 4; ++w) input[w][l] = kChaChaConstants[w];
    for (int w = 0; w < 8; ++w) input[4 + w][l] = key_[w];
    input[12][l] = static_cast<std::uint32_t>(block);
    input[13][l] = static_cast<std::uint32_t>(block >> 32);
    input[14][l] = nonce_[0];
    input[15][l] = nonce_[1];
  }
  std::array<Lanes, kBlockWords> x = input;
  for (int i = 0; i < kDoubleRounds; ++i) {
    // Column round.
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    // Diagonal round.
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  for (int l = 0; l < kBlocksPerRefill; ++l) {
    for (int w = 0; w < kBlockWords; ++w) {
      buffer_[static_cast<std::size_t>(l * kBlockWords + w)] = x[w][l] + input[w][l];
    }
  }
  counter_ += kBlocksPerRefill;  // modulo 2^64
  index_ = 0;
}

std::uint32_t DealRng::next_u32() noexcept {
  if (index_ >= kBufferWords) refill();
  return buffer_[index_++];
}

std::int32_t DealRng::sample_range(std::int32_t low, std::int32_t high) noexcept {
  const std::uint32_t range = static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low);
  const std::uint32_t zone = (range << std::countl_zero(range)) - 1U;
  for (;;) {
    const std::uint64_t m = std::uint64_t{next_u32()} * range;
    if (static_cast<std::uint32_t>(m) <= zone) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(low) +
                                       static_cast<std::uint32_t>(m >> 32));
    }
  }
}

Card Deck::draw() {
  if (drawn_ == kAllCards) throw InternalError("The deck has no cards left");
  for (;;) {
    const std::int32_t s = rng_.sample_range(0, 4);  // the suit is always sampled first
    const std::int32_t v = rng_.sample_range(2, 15);
    const CardSuit suit = s > 2 ? CardSuit::Spades : static_cast<CardSuit>(s);
    const CardValue value = (v >= 2 && v <= 13) ? static_cast<CardValue>(v) : CardValue::Ace;
    const Card card{suit, value};
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    if ((drawn_ & bit) == 0) {
      drawn_ |= bit;
      return card;
    }
  }
}

int Deck::cards_left() const noexcept { return kCardCount - std::popcount(drawn_); }

void Deck::ensure_cards_left(std::size_t count) const {
  if (count > static_cast<std::size_t>(cards_left())) {
    throw InternalError("The deck has no cards left");
  }
}

}  // namespace tablesim
