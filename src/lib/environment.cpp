// PyPokerEnvironment: the table as the seat to act sees it.
#include <cstddef>

#include "card_texts.hpp"
#include "class_definition.hpp"
#include "classes.hpp"
#include "instance.hpp"
#include "python_values.hpp"

namespace tablesim::py {
namespace {

PyRef read_table_cards(const Environment& environment) {
  return new_card_list(environment.table_cards);
}
PyRef read_current_player(const Environment& environment) {
  return new_dealt_player(environment.current_player);
}
// The list is made at its final size and each slot is filled by PyList_SET_ITEM, which steals the
// new reference.
PyRef read_player_states(const Environment& environment) {
  const SeatStates& seats = environment.player_states;
  PyRef list = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(seats.size())));
  for (std::size_t i = 0; i < seats.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                    new_dealt_player_visible(seats[i]).release());
  }
  return list;
}
// The history is a list of rounds, each a list of action entries. Two rounds with three and one
// actions give [[a, b, c], [d]].
PyRef read_game_history(const Environment& environment) {
  const HistorySnapshot& history = environment.game_history;
  PyRef rounds = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(history.size())));
  for (std::size_t i = 0; i < history.size(); ++i) {
    PyList_SET_ITEM(rounds.get(), static_cast<Py_ssize_t>(i),
                    new_list(history[i], [](const ActionHistory& entry) {
                      return new_action_history(entry);
                    }).release());
  }
  return rounds;
}

// Each getter builds fresh objects on every access, so two reads of table_cards give two distinct
// but equal lists.
PyGetSetDef kProperties[] = {
    property<Environment, read_table_cards>("table_cards"),
    property<Environment, read_current_player>("current_player"),
    property<Environment, read_player_states>("player_states"),
    property<Environment, read_game_history>("game_history"),
    member_property<&Environment::pot>("pot"),
    member_property<&Environment::minimum_bet>("minimum_bet"),
    member_property<&Environment::expected_bet>("expected_bet"),
    kNoMoreProperties,
};

// The class object is created on the first environment_class() call, not at static initialisation.
ModuleClass<Environment> g_class("builtins.PyPokerEnvironment", {.properties = kProperties});

}  // namespace

PyTypeObject* environment_class() { return g_class.get(); }

// The lambda has the round write its snapshot of the seat to act into the Environment that the new
// instance holds.
PyRef new_environment(const BettingRound& round) {
  return new_instance_in_place<Environment>(
      environment_class(),
      [&round](Environment& environment) { round.get_environment(environment); });
}

}  // namespace tablesim::py
