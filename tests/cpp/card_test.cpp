#include <gtest/gtest.h>

#include "rules/card.hpp"

TEST(Card, TextForm) {
  EXPECT_EQ(tablesim::to_string({tablesim::CardSuit::Clubs, tablesim::CardValue::Ten}), "CX");
}
