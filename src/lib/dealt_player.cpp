// PyPokerDealtPlayer: a seat in the hand with its hole cards.
#include <utility>

#include "card_texts.hpp"
#include "class_definition.hpp"
#include "classes.hpp"
#include "instance.hpp"

namespace tablesim::py {
namespace {

PyRef read_hand(const DealtPlayer& player) { return new_card_list(player.hand); }

PyGetSetDef kProperties[] = {
    member_property<&DealtPlayer::player_id>("player_id"),
    member_property<&DealtPlayer::remaining_balance>("remaining_balance"),
    member_property<&DealtPlayer::committed_balance>("committed_balance"),
    property<DealtPlayer, read_hand>("hand"),
    kNoMoreProperties,
};

ModuleClass<DealtPlayer> g_class("builtins.PyPokerDealtPlayer", {.properties = kProperties});

}  // namespace

PyTypeObject* dealt_player_class() { return g_class.get(); }

PyRef new_dealt_player(const DealtPlayer& player) {
  DealtPlayer copy = player;
  copy.share_weight = 0;  // the split weight stays inside the engine
  return new_instance(dealt_player_class(), std::move(copy));
}

}  // namespace tablesim::py
