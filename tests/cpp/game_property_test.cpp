// Seeded random hands and the fuzzer's corpus, played with the engine's invariants checked after
// every step (tests/support/hand_checks.hpp): chips are conserved and paid out exactly, every seat
// is in exactly one container and at its place, one history entry per action, no card dealt
// twice, the views agree with the round, and the same seed and actions give the same hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../support/hand_checks.hpp"
#include "../support/seeded_rng.hpp"

namespace tablesim::test_support {
namespace {

constexpr int kHands = 3000;

TEST(GameProperties, RandomHandsKeepTheInvariants) {
  SeededRng rng{20261212};
  int showdowns = 0;
  int folded_out = 0;
  for (int i = 0; i < kHands; ++i) {
    const std::vector<std::uint8_t> input = random_hand_input(rng);
    SCOPED_TRACE(testing::Message() << "hand " << i);
    try {
      const HandEnd end = play_checked_hand(input);
      showdowns += end == HandEnd::Showdown;
      folded_out += end == HandEnd::FoldedOut;
    } catch (const BrokenInvariant& error) {
      FAIL() << error.what();
    }
  }
  // The random actions reach both ends of a hand often.
  EXPECT_GT(showdowns, kHands / 20);
  EXPECT_GT(folded_out, kHands / 20);
}

// Every input the fuzzer has kept, from refused tables to hands that run to the river.
TEST(GameProperties, FuzzCorpusKeepsTheInvariants) {
  const std::filesystem::path corpus =
      std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus" / "game";
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  int inputs = 0;
  for (const auto& file : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    SCOPED_TRACE(file.path().filename().string());
    EXPECT_NO_THROW(play_checked_hand(input));
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace tablesim::test_support
