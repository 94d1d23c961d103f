// libFuzzer target for whole hands: the input describes a table and a sequence of actions (see
// tests/support/hand_checks.hpp), and the hand is played with the engine's invariants checked
// after every step. Anything unexpected aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "../tests/support/hand_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    tablesim::test_support::play_checked_hand({data, size});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "game_fuzz: %s\n", error.what());
    std::abort();
  }
  return 0;
}
