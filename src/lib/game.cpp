// PyPokerGame: one hand of Texas hold'em, driven by action texts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "classes.hpp"
#include "game/action.hpp"
#include "game/game_state.hpp"
#include "rules/deck.hpp"

namespace tablesim::py {
namespace {

using GameObject = Instance<BettingRound>;

GameObject& as_game(PyObject* self) noexcept { return instance_of<BettingRound>(self); }

// Only a bound on how much room to reserve: a sequence's length is not trusted.
constexpr Py_ssize_t kMaxReservedSeats = 64;

constexpr const char* kNewParameterNames[] = {"players", "minimum_bet", "seed"};
// The names are in positional order: PyPokerGame(players, minimum_bet, seed) fills bound[0],
// bound[1] and bound[2].
constexpr Parameters kNewParameters{"PyPokerGame.__new__()", kNewParameterNames};
constexpr const char* kAdvanceParameterNames[] = {"action"};
constexpr Parameters kAdvanceParameters{"PyPokerGame.advance()", kAdvanceParameterNames};

// The seats described by a sequence of PyPokerPlayerInfo, in iteration order.
std::vector<Player> to_players(PyObject* sequence) {
  // A str is a sequence, but of characters: refused before the sequence check.
  if (PyUnicode_Check(sequence)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  // Objects without the sequence protocol, such as sets, dicts and generators, are refused here
  // even though they are iterable.
  if (!PySequence_Check(sequence)) raise_cannot_convert(sequence, "Sequence");
  std::vector<Player> players;
  const Py_ssize_t size = PySequence_Size(sequence);
  // A failing __len__ does not stop the conversion: its error is cleared and iteration alone
  // decides. A length of 1000 reserves only 64 seats.
  if (size < 0) {
    PyErr_Clear();
  } else {
    players.reserve(static_cast<std::size_t>(std::min(size, kMaxReservedSeats)));
  }
  PyRef iterator = PyRef::steal_or_throw(PyObject_GetIter(sequence));
  // PyIter_Next returns null both at the end and on error. The PyErr_Occurred check after the loop
  // tells the two apart.
  while (PyRef item = PyRef::steal(PyIter_Next(iterator.get()))) {
    // A non-PyPokerPlayerInfo item throws here. The PyRefs then release the item and the iterator
    // while unwinding.
    players.push_back(player_from_info(item.get()));
  }
  if (PyErr_Occurred()) throw ErrorAlreadySet{};
  return players;
}

// Refuses, with ValueError, the tables the engine cannot deal.
void check_playable(const std::vector<Player>& players, std::uint64_t minimum_bet) {
  if (const std::optional<TableFault> fault = check_table(players, minimum_bet)) {
    raise(PyExc_ValueError, describe(*fault, players.size()).c_str());
  }
}

PyObject* game_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    std::array<PyObject*, 3> bound{};
    bind_arguments(kNewParameters, args, kwargs, bound);
    // Conversions run in parameter order, so a bad players argument is reported before a bad
    // minimum_bet or seed. The table check runs only once all three have converted.
    std::vector<Player> players = convert_argument("players", [&] { return to_players(bound[0]); });
    const std::uint64_t minimum_bet =
        convert_argument("minimum_bet", [&] { return to_u64(bound[1]); });
    const std::uint64_t seed = convert_argument("seed", [&] { return to_u64(bound[2]); });
    check_playable(players, minimum_bet);
    BettingRound round =
        GameState::new_with_players(DealRng::from_seed(seed), std::move(players), minimum_bet);
    return new_instance(type, std::move(round)).release();
  });
}

PyObject* game_advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
  return guarded([&] {
    std::array<PyObject*, 1> bound{};
    // Binding comes before the use is taken, so a badly formed call never touches the game.
    bind_arguments(kAdvanceParameters, args, nargs, kwnames, bound);
    GameObject& game = as_game(self);
    WriteUse use(game.uses);
    // The view points into the caller's str, which stays alive for the whole call because bound[0]
    // is borrowed from args.
    const std::string_view text = convert_argument("action", [&] { return to_utf8(bound[0]); });
    const std::optional<Action> action = Action::try_from(text);
    // A text that does not parse is refused before the round is touched.
    if (!action) raise(PyExc_ValueError, "Failed to parse action");
    // A finished hand ignores further actions. update_state either completes or leaves the
    // round exactly as it was, so a failing step keeps the game usable.
    if (!game.value.is_finished()) game.value.update_state(*action);
    return Py_NewRef(Py_None);
  });
}

PyObject* game_is_finished(PyObject* self, PyObject* /*unused*/) noexcept {
  return guarded([self] {
    GameObject& game = as_game(self);
    ReadUse use(game.uses);
    return Py_NewRef(game.value.is_finished() ? Py_True : Py_False);
  });
}

PyObject* game_get_environment(PyObject* self, PyObject* /*unused*/) noexcept {
  return guarded([self] {
    GameObject& game = as_game(self);
    ReadUse use(game.uses);
    // A finished hand has no seat to act, so there is no environment to build.
    if (game.value.is_finished()) {
      raise(PyExc_ValueError, "Cannot get environment of finished game!");
    }
    return new_environment(game.value).release();
  });
}

PyObject* game_get_players(PyObject* self, PyObject* /*unused*/) noexcept {
  return guarded([self] {
    GameObject& game = as_game(self);
    ReadUse use(game.uses);
    PyRef dealt;
    PyRef settled;
    // Once the hand is finished, the first list holds the dealt seats with their cards and the
    // second holds the folded seats as player infos.
    if (const FinishedHand* hand = game.value.finished()) {
      dealt = new_list(hand->players(),
                       [](const DealtPlayer& player) { return new_dealt_player(player); });
      settled = new_list(hand->folded_players(),
                         [](const Player& player) { return new_player_info(player); });
    } else {
      // While the hand runs, only the seats still in it, each reduced to what it has left.
      dealt = PyRef::steal_or_throw(PyList_New(0));
      // Each seat returned by get_players is consumed by settle(), which is why the lambda takes
      // it by non-const reference and moves from it.
      settled = new_list(game.value.get_players(), [](DealtPlayer& player) {
        return new_player_info(std::move(player).settle());
      });
    }
    // The tuple is built only after both lists exist, so if the second list fails, PyRef frees the
    // first.
    PyRef pair = PyRef::steal_or_throw(PyTuple_New(2));
    PyTuple_SET_ITEM(pair.get(), 0, dealt.release());
    PyTuple_SET_ITEM(pair.get(), 1, settled.release());
    return pair.release();
  });
}

// advance has the fastcall-with-keywords signature. The cast through a plain function pointer
// stores it in a PyCFunction slot, and the flags tell the interpreter its real signature.
PyMethodDef kMethods[] = {
    {"advance", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(game_advance)),
     METH_FASTCALL | METH_KEYWORDS, "advance($self, action)\n--\n\n"},
    {"is_finished", game_is_finished, METH_NOARGS, "is_finished($self)\n--\n\n"},
    {"get_environment", game_get_environment, METH_NOARGS, "get_environment($self)\n--\n\n"},
    {"get_players", game_get_players, METH_NOARGS, "get_players($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The doc strings start with a text signature ended by the "--" line, which the interpreter uses
// for __text_signature__.
PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_instance<BettingRound>)},
    {Py_tp_new, reinterpret_cast<void*>(game_new)},
    {Py_tp_doc, const_cast<char*>("PyPokerGame(players, minimum_bet, seed)\n--\n\n")},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, so tp_new always receives this exact
// type.
PyType_Spec kSpec = {"builtins.PyPokerGame", sizeof(GameObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

PyTypeObject* g_class = nullptr;

}  // namespace

// A failed creation leaves g_class null, so a later call tries again.
PyTypeObject* game_class() {
  if (g_class == nullptr) g_class = create_class(kSpec);
  return g_class;
}

}  // namespace tablesim::py
