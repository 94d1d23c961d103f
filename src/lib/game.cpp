// PyPokerGame: one hand of Texas hold'em, driven by action texts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "argument_binding.hpp"
#include "argument_conversion.hpp"
#include "class_definition.hpp"
#include "classes.hpp"
#include "instance.hpp"
#include "python_values.hpp"
#include "use_count.hpp"
#include "game/action.hpp"
#include "game/game_state.hpp"
#include "rules/deck.hpp"

namespace tablesim::py {
namespace {

using GameObject = Instance<BettingRound>;

GameObject& as_game(PyObject* self) { return built_instance<BettingRound>(self); }

constexpr const char* kNewParameterNames[] = {"players", "minimum_bet", "seed"};
constexpr Parameters kNewParameters{"PyPokerGame.__new__()", kNewParameterNames};
constexpr const char* kAdvanceParameterNames[] = {"action"};
constexpr Parameters kAdvanceParameters{"PyPokerGame.advance()", kAdvanceParameterNames};

// The seats described by a sequence of PyPokerPlayerInfo, in iteration order. Stops after
// kMaxDealtSeats + 1 items, enough for check_playable to refuse the table: an endless or huge
// sequence is never read to its end.
std::vector<Player> to_players(PyObject* sequence) {
  // A str is a sequence, but of characters: refused before the sequence check.
  if (PyUnicode_Check(sequence)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(sequence)) raise_cannot_convert(sequence, "Sequence");
  std::vector<Player> players;
  if (PyList_CheckExact(sequence) || PyTuple_CheckExact(sequence)) {
    // Read in place: converting an item runs no Python code, so the list cannot change meanwhile.
    const auto size = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(sequence));
    PyObject** items = PySequence_Fast_ITEMS(sequence);
    players.reserve(std::min(size, kMaxDealtSeats + 1));
    for (std::size_t i = 0; i < size && players.size() <= kMaxDealtSeats; ++i) {
      players.push_back(player_from_info(items[i]));
    }
    return players;
  }
  // The length only sizes the reservation: it is not trusted.
  const Py_ssize_t size = PySequence_Size(sequence);
  if (size < 0) {
    PyErr_Clear();
  } else {
    players.reserve(std::min(static_cast<std::size_t>(size), kMaxDealtSeats + 1));
  }
  PyRef iterator = PyRef::steal_or_throw(PyObject_GetIter(sequence));
  while (players.size() <= kMaxDealtSeats) {
    PyRef item = PyRef::steal(PyIter_Next(iterator.get()));
    if (!item) break;
    players.push_back(player_from_info(item.get()));
  }
  if (PyErr_Occurred()) throw ErrorAlreadySet{};
  return players;
}

// Refuses, with ValueError, the tables the engine cannot deal.
void check_playable(const std::vector<Player>& players, std::uint64_t minimum_bet) {
  if (const std::optional<TableFault> fault = check_table(players, minimum_bet)) {
    raise(PyExc_ValueError, describe(*fault));
  }
}

struct GameArguments {
  std::vector<Player> players;
  std::uint64_t minimum_bet;
  std::uint64_t seed;
};

// Binds and converts the constructor's arguments. The conversions may run Python code that
// constructs games again, so this frame stays small and the deal happens in deal_game, after it
// has returned.
[[gnu::noinline]] GameArguments convert_game_arguments(PyObject* args, PyObject* kwargs) {
  std::array<PyObject*, 3> bound{};
  bind_arguments(kNewParameters, args, kwargs, bound);
  const RecursionGuard recursion(" while converting the arguments of PyPokerGame()");
  GameArguments arguments;
  arguments.players = convert_argument("players", [&] { return to_players(bound[0]); });
  arguments.minimum_bet = convert_argument("minimum_bet", [&] { return to_u64(bound[1]); });
  arguments.seed = convert_argument("seed", [&] { return to_u64(bound[2]); });
  return arguments;
}

// Deals the hand and makes the game object. Runs no Python code, but its frame holds a whole
// round: kept out of the frames that conversions recurse through.
[[gnu::noinline]] PyObject* deal_game(PyTypeObject* type, GameArguments& arguments) {
  check_playable(arguments.players, arguments.minimum_bet);
  BettingRound round = GameState::new_with_players(
      DealRng::from_seed(arguments.seed), std::move(arguments.players), arguments.minimum_bet);
  return new_instance(type, std::move(round)).release();
}

PyObject* game_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&] {
    GameArguments arguments = convert_game_arguments(args, kwargs);
    return deal_game(type, arguments);
  });
}

PyObject* game_advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) noexcept {
  return guarded([&] {
    std::array<PyObject*, 1> bound{};
    bind_arguments(kAdvanceParameters, args, nargs, kwnames, bound);
    GameObject& game = as_game(self);
    WriteUse use(game.uses);
    const std::string_view text = convert_argument("action", [&] { return to_utf8(bound[0]); });
    const std::optional<Action> action = Action::try_from(text);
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
    if (const FinishedHand* hand = game.value.finished()) {
      dealt = new_list(hand->players(),
                       [](const DealtPlayer& player) { return new_dealt_player(player); });
      settled = new_list(hand->folded_players(),
                         [](const Player& player) { return new_player_info(player); });
    } else {
      // While the hand runs, only the seats still in it, each reduced to what it has left.
      dealt = PyRef::steal_or_throw(PyList_New(0));
      settled = new_list(game.value.get_players(), [](DealtPlayer& player) {
        return new_player_info(std::move(player).settle());
      });
    }
    PyRef pair = PyRef::steal_or_throw(PyTuple_New(2));
    PyTuple_SET_ITEM(pair.get(), 0, dealt.release());
    PyTuple_SET_ITEM(pair.get(), 1, settled.release());
    return pair.release();
  });
}

PyMethodDef kMethods[] = {
    {"advance", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(game_advance)),
     METH_FASTCALL | METH_KEYWORDS, "advance($self, action)\n--\n\n"},
    {"is_finished", game_is_finished, METH_NOARGS, "is_finished($self)\n--\n\n"},
    {"get_environment", game_get_environment, METH_NOARGS, "get_environment($self)\n--\n\n"},
    {"get_players", game_get_players, METH_NOARGS, "get_players($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

ModuleClass<BettingRound> g_class("builtins.PyPokerGame",
                                  {.construct = game_new,
                                   .doc = "PyPokerGame(players, minimum_bet, seed)\n--\n\n",
                                   .methods = kMethods});

}  // namespace

PyTypeObject* game_class() { return g_class.get(); }

}  // namespace tablesim::py
