/*
 * Builds a std::string from the two characters that to_chars gives for a card.
 */
#include "rules/card.hpp"

namespace tablesim {

std::string to_string(Card card) {
  const auto chars = to_chars(card);
  return std::string(chars.data(), chars.size());
}

}  // namespace tablesim
