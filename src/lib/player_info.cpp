// PyPokerPlayerInfo: a seat as the caller describes it, and the form of a settled seat.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "argument_binding.hpp"
#include "argument_conversion.hpp"
#include "class_definition.hpp"
#include "classes.hpp"
#include "instance.hpp"
#include "use_count.hpp"

namespace tablesim::py {
namespace {

// Parameter names in binding order: bound[0] receives player_id and bound[1] receives balance,
// whether they were passed by position or by keyword.
constexpr const char* kNewParameterNames[] = {"player_id", "balance"};
constexpr Parameters kNewParameters{"PyPokerPlayerInfo.__new__()", kNewParameterNames};

// Binds both arguments first, then converts them in order while the recursion guard is held, so a
// failure in player_id is reported before balance is looked at.
PyObject* player_info_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    std::array<PyObject*, 2> bound{};
    bind_arguments(kNewParameters, args, kwargs, bound);
    const RecursionGuard recursion(" while converting the arguments of PyPokerPlayerInfo()");
    std::string player_id(convert_argument("player_id", [&] { return to_utf8(bound[0]); }));
    const std::uint64_t balance = convert_argument("balance", [&] { return to_u64(bound[1]); });
    // The converted seat is moved into a new instance, which starts with a use count of 0.
    return new_instance(type, Player{std::move(player_id), balance}).release();
  });
}

// Each entry exposes one Player field as a property; kNoMoreProperties ends the table.
PyGetSetDef kProperties[] = {
    member_property<&Player::player_id>("player_id"),
    member_property<&Player::balance>("balance"),
    kNoMoreProperties,
};

ModuleClass<Player> g_class("builtins.PyPokerPlayerInfo",
                            {.construct = player_info_new,
                             .doc = "PyPokerPlayerInfo(player_id, balance)\n--\n\n",
                             .properties = kProperties});

}  // namespace

PyTypeObject* player_info_class() { return g_class.get(); }

PyRef new_player_info(Player player) {
  return new_instance(player_info_class(), std::move(player));
}

// The type check comes before the cast, so instance_of is only applied to a PyPokerPlayerInfo.
// built_instance refuses an instance made without the constructor, and ReadUse refuses while a
// call is modifying it. The Player is returned by value, so the caller gets its own copy.
Player player_from_info(PyObject* object) {
  if (!PyObject_TypeCheck(object, player_info_class())) {
    raise_cannot_convert(object, "PyPokerPlayerInfo");
  }
  Instance<Player>& info = built_instance<Player>(object);
  ReadUse use(info.uses);
  return info.value;
}

}  // namespace tablesim::py
