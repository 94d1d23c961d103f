#include "card_texts.hpp"

#include <array>

#include "python_values.hpp"

namespace tablesim::py {
namespace {

// One interned str per card, made at module initialisation and kept for the life of the process.
PyObject* g_card_texts[kCardCount] = {};

}  // namespace

void create_card_texts() {
  for (int index = 0; index < kCardCount; ++index) {
    if (g_card_texts[index] != nullptr) continue;
    const std::array<char, 2> chars = to_chars(Card::from_index(index));
    const char text[3] = {chars[0], chars[1], '\0'};
    g_card_texts[index] = PyRef::steal_or_throw(PyUnicode_InternFromString(text)).release();
  }
}

PyRef card_text(Card card) {
  const int index = card.index();
  if (index >= 0 && index < kCardCount && g_card_texts[index] != nullptr) {
    return PyRef::borrow(g_card_texts[index]);
  }
  const std::array<char, 2> chars = to_chars(card);
  return new_str({chars.data(), chars.size()});
}

PyRef new_card_list(std::span<const Card> cards) {
  return new_list(cards, [](Card card) { return card_text(card); });
}

}  // namespace tablesim::py
