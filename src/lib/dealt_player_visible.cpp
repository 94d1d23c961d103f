// PyPokerDealtPlayerVisible: a seat in the hand as the other seats see it, without cards.
#include <utility>

#include "binding.hpp"
#include "classes.hpp"

namespace tablesim::py {
namespace {

using DealtPlayerVisibleObject = Instance<DealtPlayerVisible>;

PyRef read_player_id(const DealtPlayerVisible& player) { return new_str(player.player_id); }
PyRef read_remaining_balance(const DealtPlayerVisible& player) {
  return new_u64(player.remaining_balance);
}
PyRef read_committed_balance(const DealtPlayerVisible& player) {
  return new_u64(player.committed_balance);
}

PyGetSetDef kProperties[] = {
    {"player_id", property_getter<DealtPlayerVisible, read_player_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", property_getter<DealtPlayerVisible, read_remaining_balance>, nullptr,
     nullptr, nullptr},
    {"committed_balance", property_getter<DealtPlayerVisible, read_committed_balance>, nullptr,
     nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<DealtPlayerVisible>)},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_getset, kProperties},
    {0, nullptr},
};

PyType_Spec kSpec = {"builtins.PyPokerDealtPlayerVisible", sizeof(DealtPlayerVisibleObject), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

PyTypeObject* g_class = nullptr;

}  // namespace

PyTypeObject* dealt_player_visible_class() {
  if (g_class == nullptr) g_class = create_class(kSpec);
  return g_class;
}

PyRef new_dealt_player_visible(DealtPlayerVisible player) {
  return new_instance(dealt_player_visible_class(), std::move(player));
}

}  // namespace tablesim::py
