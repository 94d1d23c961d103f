/*
 * Implements the deal's random source and the deck that draws from it. from_seed expands the seed
 * into an eight-word key, one PCG32 step per word. next_u32 hands out words from a 64-word buffer,
 * which refill fills with four ChaCha blocks computed side by side, moving the block counter on by
 * four each time. sample_range turns words into bounded integers by rejection. Deck::draw samples
 * a suit and a value until it hits a card whose bit in the drawn mask is still clear.
 */
#include "rules/deck.hpp"

#include <bit>

#include "rules/internal_error.hpp"

namespace tablesim {

namespace {

// The LCG step state = state * multiplier + increment, taken modulo 2^64 by unsigned wraparound;
// from_seed outputs one permuted word per step.
constexpr std::uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr std::uint64_t kPcgIncrement = 11634580027462260723ULL;

// "expand 32-byte k" read as four little-endian words.
constexpr std::array<std::uint32_t, 4> kChaChaConstants{0x61707865U, 0x3320646eU, 0x79622d32U,
                                                        0x6b206574U};
constexpr int kDoubleRounds = 6;  // ChaCha12
constexpr int kBlockWords = 16;
// One refill yields 4 blocks of 16 words, which matches the 64-word buffer_ and the 64 that marks
// index_ as used up.
constexpr int kBlocksPerRefill = 4;
constexpr std::uint32_t kBufferWords = kBlockWords * kBlocksPerRefill;

// Bits 0..51 are set, one per Card::index(); drawn_ equal to this means every card is dealt.
constexpr std::uint64_t kAllCards = (std::uint64_t{1} << kCardCount) - 1;

// The four blocks of one refill are computed side by side: word w of block b is lane b of
// x[w], so each operation works on four blocks at once. With GCC or Clang a lane group is a
// 128-bit vector (one SIMD instruction per operation); elsewhere, or with
// TABLESIM_PORTABLE_CHACHA defined, a plain array. Both give the same words as four separate
// block computations.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TABLESIM_PORTABLE_CHACHA)
using Lanes = std::uint32_t __attribute__((vector_size(16)));
inline Lanes splat(std::uint32_t w) noexcept { return Lanes{w, w, w, w}; }
// Here n is 16, 12, 8 or 7, so both shift counts stay within 1..31.
inline Lanes rotl_lanes(Lanes x, int n) noexcept { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t lane(const Lanes& x, int l) noexcept { return x[l]; }
inline void set_lane(Lanes& x, int l, std::uint32_t w) noexcept { x[l] = w; }
#else
// Supplies only the +, += and ^ that quarter_round and refill use; each works lane by lane with
// 32-bit wraparound.
struct Lanes {
  std::array<std::uint32_t, kBlocksPerRefill> v;
  Lanes& operator+=(const Lanes& o) noexcept {
    for (int l = 0; l < kBlocksPerRefill; ++l) v[l] += o.v[l];
    return *this;
  }
  friend Lanes operator+(Lanes a, const Lanes& b) noexcept { return a += b; }
  friend Lanes operator^(Lanes a, const Lanes& b) noexcept {
    for (int l = 0; l < kBlocksPerRefill; ++l) a.v[l] ^= b.v[l];
    return a;
  }
};
inline Lanes splat(std::uint32_t w) noexcept { return Lanes{{w, w, w, w}}; }
inline Lanes rotl_lanes(Lanes x, int n) noexcept {
  for (auto& w : x.v) w = std::rotl(w, n);
  return x;
}
inline std::uint32_t lane(const Lanes& x, int l) noexcept { return x.v[l]; }
inline void set_lane(Lanes& x, int l, std::uint32_t w) noexcept { x.v[l] = w; }
#endif

// One ChaCha quarter round on words a, b, c and d of all four blocks; each step reads the previous
// step's result, so the steps cannot be reordered.
inline void quarter_round(std::array<Lanes, kBlockWords>& x, int a, int b, int c, int d) noexcept {
  x[a] += x[b];
  x[d] = rotl_lanes(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = rotl_lanes(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = rotl_lanes(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = rotl_lanes(x[b] ^ x[c], 7);
}

}  // namespace

DealRng DealRng::from_seed(std::uint64_t seed) noexcept {
  DealRng rng;
  std::uint64_t state = seed;
  // Each key word first advances the state, then outputs a PCG32 XSH-RR word: the xorshifted bits
  // rotated right by the top five state bits (0..31).
  for (std::uint32_t& word : rng.key_) {
    state = state * kPcgMultiplier + kPcgIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<int>(state >> 59);
    word = std::rotr(xorshifted, rot);
  }
  rng.counter_ = 0;
  rng.nonce_ = {0, 0};
  // Marks the buffer as used up, so the first next_u32 call runs refill.
  rng.index_ = kBufferWords;
  return rng;
}

void DealRng::refill() noexcept {
  std::array<Lanes, kBlockWords> input;
  for (int w = 0; w < 4; ++w) input[w] = splat(kChaChaConstants[w]);
  for (int w = 0; w < 8; ++w) input[4 + w] = splat(key_[w]);
  // Lane l gets block number counter_ + l, split into a low word 12 and a high word 13; for
  // example, counter_ 8 gives blocks 8..11.
  for (int l = 0; l < kBlocksPerRefill; ++l) {
    const std::uint64_t block = counter_ + static_cast<std::uint64_t>(l);  // modulo 2^64
    set_lane(input[12], l, static_cast<std::uint32_t>(block));
    set_lane(input[13], l, static_cast<std::uint32_t>(block >> 32));
  }
  input[14] = splat(nonce_[0]);
  input[15] = splat(nonce_[1]);
  std::array<Lanes, kBlockWords> x = input;
  // Six double rounds give the twelve rounds.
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
  for (int w = 0; w < kBlockWords; ++w) {
    // Adding the input back is the ChaCha feed-forward. Block l lands at buffer_[16*l .. 16*l+15],
    // so next_u32 reads the four blocks in counter order.
    const Lanes out = x[w] + input[w];
    for (int l = 0; l < kBlocksPerRefill; ++l) {
      buffer_[static_cast<std::size_t>(l * kBlockWords + w)] = lane(out, l);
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
  if (range == 0) [[unlikely]] return low;  // low == high breaks the precondition; no word read
  // zone + 1 is range shifted up to bit 31, a multiple of range. A word is kept when the low half
  // of word * range is at most zone, and the high half is the offset. For range 13, zone + 1 = 13
  // << 28, so 13/16 of words are kept; for range 4, half are.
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
  // This check lets the loop below end, since at least one bit of drawn_ is still clear.
  if (drawn_ == kAllCards) throw InternalError(kNoCardsLeft);
  for (;;) {
    const std::int32_t s = rng_.sample_range(0, 4);  // the suit is always sampled first
    const std::int32_t v = rng_.sample_range(2, 15);
    // s is 0..3 and v is 2..14, so these mappings act as plain casts, with 3 becoming Spades and
    // 14 Ace.
    const CardSuit suit = s > 2 ? CardSuit::Spades : static_cast<CardSuit>(s);
    const CardValue value = (v >= 2 && v <= 13) ? static_cast<CardValue>(v) : CardValue::Ace;
    const Card card{suit, value};
    const std::uint64_t bit = std::uint64_t{1} << card.index();
    // A card that was already dealt is rejected and both samples are drawn again; each retry reads
    // at least two more words.
    if ((drawn_ & bit) == 0) {
      drawn_ |= bit;
      return card;
    }
  }
}

// drawn_ only ever holds bits 0..51, so the result is 0..52.
int Deck::cards_left() const noexcept { return kCardCount - std::popcount(drawn_); }

void Deck::ensure_cards_left(std::size_t count) const {
  // cards_left is never negative, so the cast to size_t keeps the comparison exact.
  if (count > static_cast<std::size_t>(cards_left())) {
    throw InternalError(kNoCardsLeft);
  }
}

}  // namespace tablesim
