// PyPokerPlayerInfo: a seat as the caller describes it, and the form of a settled seat.
#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "binding.hpp"
#include "classes.hpp"

namespace tablesim::py {
namespace {

using PlayerInfoObject = Instance<Player>;


constexpr const char* kNewParameterNames[] = {"player_id", "balance"};
constexpr Parameters kNewParameters{"PyPokerPlayerInfo.__new__()", kNewParameterNames};

PyObject* player_info_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    std::array<PyObject*, 2> bound{};
    bind_arguments(kNewParameters, args, kwargs, bound);
    const RecursionGuard recursion(" while converting the arguments of PyPokerPlayerInfo()");
    std::string player_id(convert_argument("player_id", [&] { return to_utf8(bound[0]); }));
    const std::uint64_t balance = convert_argument("balance", [&] { return to_u64(bound[1]); });
    return new_instance(type, Player{std::move(player_id), balance}).release();
  });
}

PyRef read_player_id(const Player& player) { return new_str(player.player_id); }
PyRef read_balance(const Player& player) { return new_u64(player.balance); }

PyGetSetDef kProperties[] = {
    {"player_id", property_getter<Player, read_player_id>, nullptr, nullptr, nullptr},
    {"balance", property_getter<Player, read_balance>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<Player>)},
    {Py_tp_new, reinterpret_cast<void*>(player_info_new)},
    {Py_tp_doc, const_cast<char*>("PyPokerPlayerInfo(player_id, balance)\n--\n\n")},
    {Py_tp_getset, kProperties},
    {0, nullptr},
};

PyType_Spec kSpec = {"builtins.PyPokerPlayerInfo", sizeof(PlayerInfoObject), 0, Py_TPFLAGS_DEFAULT,
                     kSlots};

PyTypeObject* g_class = nullptr;

}  // namespace

PyTypeObject* player_info_class() {
  if (g_class == nullptr) g_class = create_class(kSpec);
  return g_class;
}

PyRef new_player_info(Player player) {
  return new_instance(player_info_class(), std::move(player));
}

Player player_from_info(PyObject* object) {
  if (!PyObject_TypeCheck(object, player_info_class())) {
    raise_cannot_convert(object, "PyPokerPlayerInfo");
  }
  PlayerInfoObject& info = built_instance<Player>(object);
  ReadUse use(info.uses);
  return info.value;
}

}  // namespace tablesim::py
