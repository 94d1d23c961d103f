// The two-character texts of the cards, shared by every object that shows cards.
#pragma once

#include <Python.h>

#include <span>

#include "py_ref.hpp"
#include "rules/card.hpp"

namespace tablesim::py {

// Builds the 52 card texts kept for the life of the process. Call once before card_text.
void create_card_texts();
// The text of `card` ("HA", "D7", ...): a new reference to the shared, immutable str.
PyRef card_text(Card card);
// A new list of the texts of `cards`, in order.
PyRef new_card_list(std::span<const Card> cards);

}  // namespace tablesim::py
