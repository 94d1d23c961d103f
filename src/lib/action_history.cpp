// PyPokerActionHistory: one applied action and the seat that made it.
#include "class_definition.hpp"
#include "classes.hpp"
#include "instance.hpp"
#include "python_values.hpp"

namespace tablesim::py {
namespace {

// The action is exposed to Python as its to_string() text, so each read builds a new string
// object.
PyRef read_action(const ActionHistory& entry) { return new_str(entry.action.to_string()); }

PyGetSetDef kProperties[] = {
    member_property<&ActionHistory::player_id>("player_id"),
    property<ActionHistory, read_action>("action"),
    kNoMoreProperties,
};

// player_id is read straight from the member, while action is computed on each read by
// read_action.
ModuleClass<ActionHistory> g_class("builtins.PyPokerActionHistory", {.properties = kProperties});

}  // namespace

PyTypeObject* action_history_class() { return g_class.get(); }

PyRef new_action_history(const ActionHistory& entry) {
  // Passes a copy of the entry, so the caller's entry is left as it was.
  return new_instance(action_history_class(), ActionHistory(entry));
}

}  // namespace tablesim::py
