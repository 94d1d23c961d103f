// PyPokerEnvironment: the table as the seat to act sees it.
#include <utility>

#include "binding.hpp"
#include "classes.hpp"

namespace tablesim::py {
namespace {

using EnvironmentObject = Instance<Environment>;

PyRef read_table_cards(const Environment& environment) {
  return new_card_list(environment.table_cards);
}
PyRef read_current_player(const Environment& environment) {
  return new_dealt_player(environment.current_player);
}
PyRef read_player_states(const Environment& environment) {
  const SeatStates& seats = environment.player_states;
  PyRef list = PyRef::steal_or_throw(PyList_New(static_cast<Py_ssize_t>(seats.size())));
  for (std::size_t i = 0; i < seats.size(); ++i) {
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                    new_dealt_player_visible(seats[i]).release());
  }
  return list;
}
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
PyRef read_pot(const Environment& environment) { return new_u64(environment.pot); }
PyRef read_minimum_bet(const Environment& environment) { return new_u64(environment.minimum_bet); }
PyRef read_expected_bet(const Environment& environment) {
  return new_u64(environment.expected_bet);
}

PyGetSetDef kProperties[] = {
    {"table_cards", property_getter<Environment, read_table_cards>, nullptr, nullptr, nullptr},
    {"current_player", property_getter<Environment, read_current_player>, nullptr, nullptr,
     nullptr},
    {"player_states", property_getter<Environment, read_player_states>, nullptr, nullptr, nullptr},
    {"game_history", property_getter<Environment, read_game_history>, nullptr, nullptr, nullptr},
    {"pot", property_getter<Environment, read_pot>, nullptr, nullptr, nullptr},
    {"minimum_bet", property_getter<Environment, read_minimum_bet>, nullptr, nullptr, nullptr},
    {"expected_bet", property_getter<Environment, read_expected_bet>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Environment>)},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_getset, kProperties},
    {0, nullptr},
};

PyType_Spec kSpec = {"builtins.PyPokerEnvironment", sizeof(EnvironmentObject), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

PyTypeObject* g_class = nullptr;

}  // namespace

PyTypeObject* environment_class() {
  if (g_class == nullptr) g_class = create_class(kSpec);
  return g_class;
}

PyRef new_environment(const BettingRound& round) {
  return new_instance_in_place<Environment>(
      environment_class(),
      [&round](Environment& environment) { round.get_environment(environment); });
}

}  // namespace tablesim::py
