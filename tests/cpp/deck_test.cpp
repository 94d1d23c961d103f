// The seeded random source and the deck.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "rules/card.hpp"
#include "rules/deck.hpp"
#include "rules/internal_error.hpp"

namespace {

using tablesim::Card;
using tablesim::DealRng;
using tablesim::Deck;
using tablesim::InternalError;

// ---------------------------------------------------------------------------------------------
// An independent reference: PCG32 seeding and a ChaCha12 block computed one block at a time.

std::array<std::uint32_t, 8> reference_key(std::uint64_t seed) {
  // Eight key words from the 64-bit seed: each step advances the state with the PCG32
  // multiply-and-add and then outputs from the new state by an xorshift and a rotation taken from
  // the top five bits.
  std::array<std::uint32_t, 8> key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    state = state * 6364136223846793005ULL + 11634580027462260723ULL;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<unsigned>(state >> 59);
    // Masking the left shift with 31 turns a rotation of 0 into a shift of 0 instead of 32, which
    // would be undefined for a 32-bit value.
    word = (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
  }
  return key;
}

// The quarter-round only passes 16, 12, 8 and 7, so neither shift reaches 32.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One ChaCha quarter-round on four words of the state, in place; the additions wrap modulo 2^32.
void quarter(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
  x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
  x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
  x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
}

std::array<std::uint32_t, 16> reference_block(const std::array<std::uint32_t, 8>& key,
                                              std::uint64_t counter) {
  // Words 0 to 3 are the fixed ChaCha constants, 4 to 11 the key, 12 and 13 the low and high
  // halves of the block counter, and 14 and 15 are zero.
  std::array<std::uint32_t, 16> in{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) in[4 + i] = key[i];
  in[12] = static_cast<std::uint32_t>(counter);
  in[13] = static_cast<std::uint32_t>(counter >> 32);
  in[14] = 0;
  in[15] = 0;
  auto x = in;
  // Twelve rounds run as six double rounds: four column quarter-rounds, then four diagonal ones.
  for (int round = 0; round < 12; round += 2) {
    quarter(x, 0, 4, 8, 12); quarter(x, 1, 5, 9, 13); quarter(x, 2, 6, 10, 14); quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15); quarter(x, 1, 6, 11, 12); quarter(x, 2, 7, 8, 13); quarter(x, 3, 4, 9, 14);
  }
  // Adding the input state back gives the sixteen output words of the block.
  for (int i = 0; i < 16; ++i) x[i] += in[i];
  return x;
}

// Word `i` of the keystream of `seed`, one block at a time.
std::vector<std::uint32_t> reference_words(std::uint64_t seed, std::size_t count) {
  const auto key = reference_key(seed);
  std::vector<std::uint32_t> words;
  // Whole blocks with counters 0, 1, 2 and so on are appended until there are enough words; for
  // 200 words that is 13 blocks, 208 words, trimmed to 200.
  for (std::uint64_t block = 0; words.size() < count; ++block) {
    for (std::uint32_t w : reference_block(key, block)) words.push_back(w);
  }
  words.resize(count);
  return words;
}

std::vector<std::string> draw_texts(std::uint64_t seed, int count) {
  // A fresh deck per call, so every result starts at the seed's first word.
  Deck deck(DealRng::from_seed(seed));
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(tablesim::to_string(deck.draw()));
  return texts;
}

// ---------------------------------------------------------------------------------------------
// DealRng

TEST(DealRng, SeedZeroKeyWords) {
  const std::array<std::uint32_t, 8> expected{0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06,
                                              0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7};
  // Pins both DealRng and the reference to the same fixed words, so a change in either one fails
  // here.
  EXPECT_EQ(DealRng::from_seed(0).key(), expected);
  EXPECT_EQ(reference_key(0), expected);
}

TEST(DealRng, KeyFollowsPcg32ForOtherSeeds) {
  // The key must follow the reference for small, mixed-bit and all-ones seeds alike.
  for (std::uint64_t seed : {1ULL, 42ULL, 0xdeadbeefcafef00dULL, ~0ULL}) {
    EXPECT_EQ(DealRng::from_seed(seed).key(), reference_key(seed)) << seed;
  }
  EXPECT_NE(DealRng::from_seed(1).key(), DealRng::from_seed(0).key());
}

TEST(DealRng, SeedZeroFirstWords) {
  DealRng rng = DealRng::from_seed(0);
  const std::array<std::uint32_t, 6> expected{0xcd2c6f7f, 0xbb2a3fb2, 0x8e27697b,
                                              0xc6017c94, 0xcf310a16, 0x069dc102};
  // The first six words of seed 0's keystream, all from block 0.
  for (std::uint32_t word : expected) EXPECT_EQ(rng.next_u32(), word);
}

TEST(DealRng, KeystreamMatchesOneBlockAtATimeReference) {
  // 200 words cross the four-block refill boundary (word 64) three times.
  for (std::uint64_t seed : {0ULL, 42ULL, ~0ULL}) {
    const auto expected = reference_words(seed, 200);
    DealRng rng = DealRng::from_seed(seed);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(rng.next_u32(), expected[i]) << "seed " << seed << " word " << i;
    }
  }
}

TEST(DealRng, RefillAcrossTheBufferBoundaryKeepsTheKeystream) {
  const auto expected = reference_words(0, 71);
  DealRng rng = DealRng::from_seed(0);
  // Skipping 60 words leaves 4 in the buffer, so words 60 to 70 span the refill at word 64.
  for (int i = 0; i < 60; ++i) rng.next_u32();
  for (std::size_t i = 60; i <= 70; ++i) EXPECT_EQ(rng.next_u32(), expected[i]) << "word " << i;
}

TEST(DealRng, CopyYieldsTheSameWords) {
  DealRng original = DealRng::from_seed(7);
  // 37 words leave the original mid-buffer, and the next 150 words take both generators through
  // the refills at words 64 and 128.
  for (int i = 0; i < 37; ++i) original.next_u32();
  DealRng copy = original;
  for (int i = 0; i < 150; ++i) ASSERT_EQ(copy.next_u32(), original.next_u32());
}

TEST(DealRng, SampleRangeExamplesOfSeedZero) {
  // Suit: 4 x cd2c6f7f mod 2^32 = 34b1bdfc <= 7fffffff, accepted, code cd2c6f7f >> 30 = 3.
  // Value: 13 x bb2a3fb2 = 9 x 2^32 + 81253c0a <= cfffffff, accepted, code 2 + 9 = 11.
  DealRng rng = DealRng::from_seed(0);
  EXPECT_EQ(rng.sample_range(0, 4), 3);
  EXPECT_EQ(rng.sample_range(2, 15), 11);
  // Checks the multiplication quoted in the comment above.
  EXPECT_EQ(std::uint64_t{13} * 0xbb2a3fb2U, (std::uint64_t{9} << 32) + 0x81253c0aU);
}

TEST(DealRng, SampleRangeRejectsAndTakesTheNextWord) {
  // Seed 0, words 6 and 7: abe5f6d0 is rejected for the suit (4x mod 2^32 = af97db40 >
  // 7fffffff), 958b761d is accepted and gives 2.
  DealRng rng = DealRng::from_seed(0);
  for (int i = 0; i < 6; ++i) rng.next_u32();
  // after is a copy at word 6; advancing it by two words puts it where sample_range must leave
  // rng.
  DealRng after = rng;
  EXPECT_EQ(rng.sample_range(0, 4), 2);
  after.next_u32();
  after.next_u32();
  EXPECT_EQ(rng.next_u32(), after.next_u32());  // exactly two words consumed

  // Seed 0, words 12 to 14: 12037913 and 37fc854f are rejected for the value (13x mod 2^32 =
  // ea2d25f7 and d7d2c503, both > cfffffff), c9ff61c7 is accepted: 13x >> 32 = 10, code 12.
  DealRng value_rng = DealRng::from_seed(0);
  for (int i = 0; i < 12; ++i) value_rng.next_u32();
  DealRng value_after = value_rng;
  EXPECT_EQ(value_rng.sample_range(2, 15), 12);
  for (int i = 0; i < 3; ++i) value_after.next_u32();
  EXPECT_EQ(value_rng.next_u32(), value_after.next_u32());
}

// Reference rejection sampler over an explicit word stream.
std::int32_t reference_sample(const std::vector<std::uint32_t>& words, std::size_t& pos,
                              std::int32_t low, std::int32_t high) {
  // Every range used here has high above low; the width is computed in unsigned arithmetic, so the
  // full int32 range gives 2^32 - 1 without overflow.
  const std::uint32_t range = static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low);
  // The width is shifted up until its top bit is set and the zone is that value minus one: range 4
  // gives 0x80000000 and zone 0x7fffffff, range 13 gives 0xd0000000 and zone 0xcfffffff.
  std::uint32_t shifted = range;
  while ((shifted & 0x80000000U) == 0) shifted <<= 1;
  const std::uint32_t zone = shifted - 1;
  for (;;) {
    // Each word, rejected or not, advances pos, so the caller sees how many words a sample used.
    const std::uint64_t m = std::uint64_t{words[pos++]} * range;
    // A word is accepted when the low half of word x range lies within the zone; the high half is
    // then the offset from low.
    if (static_cast<std::uint32_t>(m) <= zone) {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(low) +
                                       static_cast<std::uint32_t>(m >> 32));
    }
  }
}

TEST(DealRng, SampleRangeMatchesReferenceOnManyRanges) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> ranges{
      {0, 4}, {2, 15}, {0, 1}, {-5, 5}, {-100, -99}, {0, 3}, {7, 1000001},
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
      {0, std::numeric_limits<std::int32_t>::max()}, {-1, 0x40000001}};
  // Every zone is at least 0x7fffffff, so each word is accepted with probability of about one half
  // or more, about two words per sample at most on average.
  const auto words = reference_words(3, 40000);
  DealRng rng = DealRng::from_seed(3);
  std::size_t pos = 0;
  for (int i = 0; i < 5000; ++i) {
    // Cycles through the ten ranges, including the full int32 range and ranges with negative
    // bounds.
    const auto [low, high] = ranges[static_cast<std::size_t>(i) % ranges.size()];
    const std::int32_t got = rng.sample_range(low, high);
    ASSERT_EQ(got, reference_sample(words, pos, low, high)) << i;
    ASSERT_GE(got, low);
    ASSERT_LT(got, high);
  }
  // Both consumed the same number of words.
  EXPECT_EQ(rng.next_u32(), words[pos]);
}

TEST(DealRng, SampleRangeZones) {
  // About half of the words are rejected for range 4, about 3 in 16 for range 13.
  DealRng rng = DealRng::from_seed(11);
  // words is a copy, so reading raw words from it leaves rng at the start for the histogram below.
  DealRng words = rng;
  int rejected4 = 0, rejected13 = 0;
  constexpr int kWords = 160000;
  for (int i = 0; i < kWords; ++i) {
    const std::uint32_t x = words.next_u32();
    // x * 4U wraps in 32 bits, giving the low half of the product that the sampler tests against
    // the zone.
    if (static_cast<std::uint32_t>(x * 4U) > 0x7fffffffU) ++rejected4;
    if (static_cast<std::uint32_t>(x * 13U) > 0xcfffffffU) ++rejected13;
  }
  EXPECT_NEAR(rejected4 / double(kWords), 0.5, 0.01);
  // For range 13 the rejected low halves are those above 0xcfffffff, 0x30000000 of the 2^32
  // values, which is 3/16.
  EXPECT_NEAR(rejected13 / double(kWords), 3.0 / 16.0, 0.01);
  std::array<int, 13> hist{};
  // 130000 samples over 13 values expect 10000 each, with a tolerance of 500.
  for (int i = 0; i < 130000; ++i) ++hist[static_cast<std::size_t>(rng.sample_range(2, 15) - 2)];
  for (int count : hist) EXPECT_NEAR(count, 10000, 500);
}

// ---------------------------------------------------------------------------------------------
// Deck

TEST(Deck, SeedZeroFirstNineDraws) {
  EXPECT_EQ(draw_texts(0, 9),
            (std::vector<std::string>{"SJ", "CQ", "S2", "CK", "D3", "SQ", "SX", "CA", "S5"}));
}

// Replays draws from the raw keystream words with the reference sampler.
std::vector<std::string> replay_draws(const std::vector<std::uint32_t>& words, std::size_t& pos,
                                      std::uint64_t& drawn, std::size_t count) {
  std::vector<std::string> texts;
  while (texts.size() < count) {
    // Each draw samples a suit from 0 to 3 and then a value from 2 to 14, both from the shared
    // word position.
    const auto s = reference_sample(words, pos, 0, 4);
    const auto v = reference_sample(words, pos, 2, 15);
    const Card card{static_cast<tablesim::CardSuit>(s), static_cast<tablesim::CardValue>(v)};
    // drawn has one bit per card index; a card already dealt discards both samples, and the words
    // they used stay consumed.
    if ((drawn >> card.index()) & 1) continue;  // already dealt: sample both again
    drawn |= std::uint64_t{1} << card.index();
    texts.push_back(tablesim::to_string(card));
  }
  return texts;
}

TEST(Deck, SeedZeroFirstNineDrawsUse23Words) {
  const auto words = reference_words(0, 4000);
  std::size_t pos = 0;
  std::uint64_t drawn = 0;
  EXPECT_EQ(replay_draws(words, pos, drawn, 9), draw_texts(0, 9));
  // Nine draws need at least 18 words; 23 means five more went to rejected samples or repeated
  // cards.
  EXPECT_EQ(pos, 23U);
}

TEST(Deck, WholeDealMatchesReplayFromTheKeystream) {
  for (std::uint64_t seed : {0ULL, 42ULL, 77ULL, ~0ULL}) {
    const auto words = reference_words(seed, 20000);
    std::size_t pos = 0;
    std::uint64_t drawn = 0;
    // A whole 52-card deal must match, including the late draws where samples often land on cards
    // already dealt.
    EXPECT_EQ(replay_draws(words, pos, drawn, 52), draw_texts(seed, 52)) << seed;
  }
}

TEST(Deck, Seed42FirstNineDraws) {
  EXPECT_EQ(draw_texts(42, 9),
            (std::vector<std::string>{"C5", "CK", "HX", "DJ", "SX", "HQ", "C8", "S7", "S8"}));
}

TEST(Deck, LargestSeedFirstNineDraws) {
  EXPECT_EQ(draw_texts(18446744073709551615ULL, 9),
            (std::vector<std::string>{"H5", "H7", "H6", "S4", "S9", "DQ", "C6", "C2", "S2"}));
}

TEST(Deck, DrawNKeepsDrawOrder) {
  Deck deck(DealRng::from_seed(0));
  // Two pairs, three cards and two single draws take the same nine cards as nine draw() calls, in
  // the same order.
  const auto hole0 = deck.draw_n<2>();
  const auto hole1 = deck.draw_n<2>();
  const auto flop = deck.draw_n<3>();
  const Card turn = deck.draw();
  const Card river = deck.draw();
  std::vector<std::string> texts;
  for (Card c : hole0) texts.push_back(tablesim::to_string(c));
  for (Card c : hole1) texts.push_back(tablesim::to_string(c));
  for (Card c : flop) texts.push_back(tablesim::to_string(c));
  texts.push_back(tablesim::to_string(turn));
  texts.push_back(tablesim::to_string(river));
  EXPECT_EQ(texts, draw_texts(0, 9));
  // 52 - 9 = 43.
  EXPECT_EQ(deck.cards_left(), 43);
}

TEST(Deck, FiftyTwoDrawsGiveEveryCardOnce) {
  for (std::uint64_t seed : {0ULL, 1ULL, 42ULL, 123456789ULL, ~0ULL}) {
    Deck deck(DealRng::from_seed(seed));
    std::set<int> seen;
    for (int i = 0; i < 52; ++i) {
      EXPECT_EQ(deck.cards_left(), 52 - i);
      const Card card = deck.draw();
      // Value stays within 2 to 14 and suit within 0 to 3 for every card drawn.
      ASSERT_GE(static_cast<int>(card.value), 2);
      ASSERT_LE(static_cast<int>(card.value), 14);
      ASSERT_LE(static_cast<int>(card.suit), 3);
      EXPECT_TRUE(deck.is_drawn(card));
      EXPECT_TRUE(seen.insert(card.index()).second) << "dealt twice: " << tablesim::to_string(card);
    }
    EXPECT_EQ(seen.size(), 52U);
    EXPECT_EQ(deck.cards_left(), 0);
    // Indices 0 to 51 each own one bit, so a full deal sets the low 52 bits.
    EXPECT_EQ(deck.drawn_mask(), (std::uint64_t{1} << 52) - 1);
  }
}

TEST(Deck, FiftyThirdDrawThrows) {
  Deck deck(DealRng::from_seed(0));
  for (int i = 0; i < 52; ++i) deck.draw();
  try {
    deck.draw();
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), tablesim::kNoCardsLeft);
  }
  EXPECT_THROW(deck.draw_n<2>(), InternalError);
  EXPECT_THROW(deck.ensure_cards_left(1), InternalError);
  // Asking for zero cards succeeds even on an empty deck.
  EXPECT_NO_THROW(deck.ensure_cards_left(0));
}

TEST(Deck, DrawNThrowsBeforeDrawingWhenTooFewCardsAreLeft) {
  Deck deck(DealRng::from_seed(5));
  for (int i = 0; i < 50; ++i) deck.draw();
  const std::uint64_t before = deck.drawn_mask();
  try {
    // With two cards left, draw_n<3> must throw before drawing any, as the unchanged mask and
    // count below show.
    deck.draw_n<3>();
    FAIL() << "expected InternalError";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), tablesim::kNoCardsLeft);
  }
  EXPECT_EQ(deck.drawn_mask(), before);
  EXPECT_EQ(deck.cards_left(), 2);
  const auto last = deck.draw_n<2>();
  EXPECT_NE(last[0], last[1]);
  EXPECT_EQ(deck.cards_left(), 0);
}

TEST(Deck, CopyDealsTheSameCards) {
  Deck original(DealRng::from_seed(99));
  for (int i = 0; i < 11; ++i) original.draw();
  // The copy carries both the random source's position and the drawn mask, so both decks deal the
  // remaining 41 cards alike.
  Deck copy = original;
  for (int i = 11; i < 52; ++i) ASSERT_EQ(copy.draw(), original.draw()) << i;
  EXPECT_EQ(copy.drawn_mask(), original.drawn_mask());
}

TEST(Deck, DealIsAFunctionOfTheSeed) {
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    Deck a(DealRng::from_seed(seed));
    Deck b(DealRng::from_seed(seed));
    for (int i = 0; i < 52; ++i) ASSERT_EQ(a.draw(), b.draw());
  }
}

TEST(Deck, FirstCardIsRoughlyUniform) {
  std::array<int, 52> hist{};
  constexpr int kSeeds = 52000;
  for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
    Deck deck(DealRng::from_seed(seed));
    ++hist[static_cast<std::size_t>(deck.draw().index())];
  }
  // 52000 seeds over 52 cards expect 1000 each, with a tolerance of 160.
  for (int count : hist) EXPECT_NEAR(count, 1000, 160);
}

}  // namespace
