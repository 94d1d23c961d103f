/*
 * Checks that dealing a player in posts the forced bet capped at the balance, that the visible
 * copy holds the values at the moment it was taken, and that settling keeps the id and the
 * remaining balance.
 */
#include "game/player.hpp"

#include <gtest/gtest.h>

namespace tablesim {
namespace {

constexpr std::array<Card, 2> kHand{Card{CardSuit::Spades, CardValue::Ace},
                                    Card{CardSuit::Hearts, CardValue::Two}};

TEST(DealtPlayer, PostsAtMostItsBalance) {
  struct Case {
    std::uint64_t balance, forced_bet, remaining, committed;
  };
  // Balance 15 against a forced bet of 20 posts 15 and leaves 0. The UINT64_MAX case posts
  // everything without overflow.
  for (const Case& c : {Case{100, 20, 80, 20}, Case{15, 20, 0, 15}, Case{0, 20, 0, 0},
                        Case{100, 0, 100, 0}, Case{UINT64_MAX, UINT64_MAX, 0, UINT64_MAX}}) {
    const DealtPlayer seat = DealtPlayer::deal(Player{"p", c.balance}, kHand, c.forced_bet);
    // The posted amount fills both chip fields after the remaining balance.
    EXPECT_EQ(seat, (DealtPlayer{"p", c.remaining, c.committed, c.committed, kHand}))
        << c.balance << " " << c.forced_bet;
  }
}

TEST(DealtPlayer, VisibleCopyAndSettlementKeepTheRightFields) {
  DealtPlayer seat = DealtPlayer::deal(Player{"", 100}, kHand, 30);
  const DealtPlayerVisible visible = seat.make_visible();
  seat.remaining_balance = 1;  // a later change does not reach the copy
  EXPECT_EQ(visible, (DealtPlayerVisible{"", 70, 30}));
  EXPECT_EQ(std::move(seat).settle(), (Player{"", 1}));
}

}  // namespace
}  // namespace tablesim
