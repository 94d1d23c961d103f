// PyPokerActionHistory: one applied action and the seat that made it.
#include <utility>

#include "binding.hpp"
#include "classes.hpp"

namespace tablesim::py {
namespace {

using ActionHistoryObject = Instance<ActionHistory>;

PyRef read_player_id(const ActionHistory& entry) { return new_str(entry.player_id); }
PyRef read_action(const ActionHistory& entry) { return new_str(entry.action.to_string()); }

PyGetSetDef kProperties[] = {
    {"player_id", property_getter<ActionHistory, read_player_id>, nullptr, nullptr, nullptr},
    {"action", property_getter<ActionHistory, read_action>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<ActionHistory>)},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_getset, kProperties},
    {0, nullptr},
};

PyType_Spec kSpec = {"builtins.PyPokerActionHistory", sizeof(ActionHistoryObject), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

PyTypeObject* g_class = nullptr;

}  // namespace

PyTypeObject* action_history_class() {
  if (g_class == nullptr) g_class = create_class(kSpec);
  return g_class;
}

PyRef new_action_history(const ActionHistory& entry) {
  return new_instance(action_history_class(), ActionHistory(entry));
}

}  // namespace tablesim::py
