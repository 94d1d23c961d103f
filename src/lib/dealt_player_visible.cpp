// PyPokerDealtPlayerVisible: a seat in the hand as the other seats see it, without cards.
#include <utility>

#include "class_definition.hpp"
#include "classes.hpp"
#include "instance.hpp"

namespace tablesim::py {
namespace {

PyGetSetDef kProperties[] = {
    member_property<&DealtPlayerVisible::player_id>("player_id"),
    member_property<&DealtPlayerVisible::remaining_balance>("remaining_balance"),
    member_property<&DealtPlayerVisible::committed_balance>("committed_balance"),
    kNoMoreProperties,
};

ModuleClass<DealtPlayerVisible> g_class("builtins.PyPokerDealtPlayerVisible",
                                        {.properties = kProperties});

}  // namespace

PyTypeObject* dealt_player_visible_class() { return g_class.get(); }

PyRef new_dealt_player_visible(DealtPlayerVisible player) {
  return new_instance(dealt_player_visible_class(), std::move(player));
}

}  // namespace tablesim::py
