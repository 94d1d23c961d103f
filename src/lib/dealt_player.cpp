// PyPokerDealtPlayer: a seat in the hand with its hole cards.
#include <utility>

#include "binding.hpp"
#include "classes.hpp"

namespace tablesim::py {
namespace {

using DealtPlayerObject = Instance<DealtPlayer>;

PyRef read_player_id(const DealtPlayer& player) { return new_str(player.player_id); }
PyRef read_remaining_balance(const DealtPlayer& player) {
  return new_u64(player.remaining_balance);
}
PyRef read_committed_balance(const DealtPlayer& player) {
  return new_u64(player.committed_balance);
}
PyRef read_hand(const DealtPlayer& player) { return new_card_list(player.hand); }

PyGetSetDef kProperties[] = {
    {"player_id", property_getter<DealtPlayer, read_player_id>, nullptr, nullptr, nullptr},
    {"remaining_balance", property_getter<DealtPlayer, read_remaining_balance>, nullptr, nullptr,
     nullptr},
    {"committed_balance", property_getter<DealtPlayer, read_committed_balance>, nullptr, nullptr,
     nullptr},
    {"hand", property_getter<DealtPlayer, read_hand>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<DealtPlayer>)},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_getset, kProperties},
    {0, nullptr},
};

PyType_Spec kSpec = {"builtins.PyPokerDealtPlayer", sizeof(DealtPlayerObject), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

PyTypeObject* g_class = nullptr;

}  // namespace

PyTypeObject* dealt_player_class() {
  if (g_class == nullptr) g_class = create_class(kSpec);
  return g_class;
}

PyRef new_dealt_player(const DealtPlayer& player) {
  DealtPlayer copy = player;
  copy.share_weight = 0;  // the split weight stays inside the engine
  return new_instance(dealt_player_class(), std::move(copy));
}

}  // namespace tablesim::py
