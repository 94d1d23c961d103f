// tablesim_nlhe.Hand: one hand of standard no-limit hold'em.
#include "hand.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "argument_conversion.hpp"
#include "card_texts.hpp"
#include "python_values.hpp"
#include "errors.hpp"
#include "nlhe/hand_state.hpp"
#include "py_ref.hpp"

namespace tablesim::py::nlhe {
namespace {

using tablesim::nlhe::ActionKind;
using tablesim::nlhe::Blinds;
using tablesim::nlhe::Cards;
using tablesim::nlhe::HandState;
using tablesim::nlhe::Legal;
using tablesim::nlhe::Refusal;

// Layout of each Hand instance. tp_alloc and tp_free handle raw memory only, so `state` is
// placement-constructed in new_hand and destroyed explicitly in hand_dealloc. The two caches are
// owned references, or null until they are first read.
struct HandObject {
  PyObject_HEAD
  HandState state;
  PyObject* hole_cards;  // tuple of pairs, built on first read (the cards never change)
  PyObject* board;       // tuple of the board dealt so far, rebuilt when it grows
};

// Valid only for objects of the Hand class. Every caller below gets `self` through that class's
// slots, methods or getters.
HandObject& as_hand(PyObject* self) noexcept { return *reinterpret_cast<HandObject*>(self); }

// Each is set once, by hand_class() or legal_class(), and kept for the rest of the process.
// hand_legal reads g_legal_class directly, so legal_class() must have run before legal() is first
// called.
PyTypeObject* g_hand_class = nullptr;
PyTypeObject* g_legal_class = nullptr;

// The field order is the order in which hand_legal fills items 0 to 4.
PyStructSequence_Field kLegalFields[] = {
    {"can_fold", "True when facing a bet (folding is refused when checking is free)"},
    {"can_check", "True when nothing is owed"},
    {"call_amount", "chips that check_or_call() adds: 0 for a check, at most the stack"},
    {"min_raise_to", "smallest legal raise_to() total, or None when no raise is possible"},
    {"max_raise_to", "largest legal raise_to() total (all-in), or None"},
    {nullptr, nullptr},
};
// With 5 fields in the sequence part, every field is a tuple item, so a Legal unpacks as a
// 5-tuple.
PyStructSequence_Desc kLegalDesc = {"tablesim_nlhe.Legal",
                                    "What the seat to act may do (a named tuple).", kLegalFields,
                                    5};

// `where` prefixes both errors, so the message names the argument that held the bad card. A
// non-str is refused before from_chars runs, and text that from_chars rejects becomes a ValueError
// showing its repr.
Card to_card(PyObject* object, const char* where) {
  if (!PyUnicode_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s: a card must be a str such as 'SA', got %.100s", where,
                 Py_TYPE(object)->tp_name);
    throw ErrorAlreadySet{};
  }
  const std::optional<Card> card = from_chars(to_utf8(object));
  if (!card) {
    PyErr_Format(PyExc_ValueError,
                 "%s: %R is not a card (a suit H, D, C or S, then 2-9, X, J, Q, K or A)", where,
                 object);
    throw ErrorAlreadySet{};
  }
  return *card;
}

// The items of a list or tuple (anything else, including str, is refused).
PyRef to_sequence(PyObject* object, const char* what) {
  // str and bytes pass PySequence_Check, so they are refused explicitly. Otherwise a pair given as
  // one string would be read item by item.
  if (PyUnicode_Check(object) || PyBytes_Check(object) || !PySequence_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s must be a sequence, got %.100s", what,
                 Py_TYPE(object)->tp_name);
    throw ErrorAlreadySet{};
  }
  // PySequence_Fast gives back a list or tuple whose items are read by index below; `what` is its
  // error message if it fails.
  return PyRef::steal_or_throw(PySequence_Fast(object, what));
}

// A chip count or seed; `what` names it in errors, followed by "[index]" when index >= 0.
std::uint64_t to_chips(PyObject* object, const char* what, Py_ssize_t index = -1) {
  // The name is built only on error paths; for example, what "stacks" with index 2 gives
  // "stacks[2]".
  const auto name = [&] {
    return index < 0 ? std::string(what) : std::string(what) + "[" + std::to_string(index) + "]";
  };
  // bool is a subclass of int, so it is refused here rather than read as 0 or 1.
  if (!PyLong_Check(object) || PyBool_Check(object)) {
    PyErr_Format(PyExc_TypeError, "%s must be an int, got %.100s", name().c_str(),
                 Py_TYPE(object)->tp_name);
    throw ErrorAlreadySet{};
  }
  // On a negative or too-large value, PyLong_AsUnsignedLongLong returns all ones and sets
  // OverflowError. That return is also a legal value, so PyErr_Occurred tells the two apart. For
  // example, -5 becomes ValueError "... got -5".
  const std::uint64_t value = PyLong_AsUnsignedLongLong(object);
  if (value == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s must be in 0..18446744073709551615, got %R",
                 name().c_str(), object);
    throw ErrorAlreadySet{};
  }
  return value;
}

// The stacks of 2 to 23 seats, without allocating.
struct Stacks {
  // Sized for the largest table; only the first `count` entries are meaningful, and view() exposes
  // just those.
  std::array<std::uint64_t, tablesim::nlhe::kMaxSeats> chips;
  std::size_t count;
  std::span<const std::uint64_t> view() const noexcept { return {chips.data(), count}; }
};

Stacks to_stacks(PyObject* object) {
  PyRef items = to_sequence(object, "stacks");
  const Py_ssize_t size = PySequence_Fast_GET_SIZE(items.get());
  // The size is checked before any entry is written, so the loop below stays inside `chips`.
  if (size < tablesim::nlhe::kMinSeats || size > tablesim::nlhe::kMaxSeats) {
    PyErr_Format(PyExc_ValueError, "a hand needs 2 to 23 seats, got %zd stacks", size);
    throw ErrorAlreadySet{};
  }
  // Entries past `count` are zero-initialised and never read through view().
  Stacks stacks{{}, static_cast<std::size_t>(size)};
  for (Py_ssize_t i = 0; i < size; ++i) {
    stacks.chips[i] = to_chips(PySequence_Fast_GET_ITEM(items.get(), i), "stacks", i);
  }
  return stacks;
}

Blinds to_blinds(PyObject* object) {
  PyRef items = to_sequence(object, "blinds");
  if (PySequence_Fast_GET_SIZE(items.get()) != 2) {
    PyErr_Format(PyExc_ValueError, "blinds must be a pair (small, big), got %zd values",
                 PySequence_Fast_GET_SIZE(items.get()));
    throw ErrorAlreadySet{};
  }
  // Small blind first, then big; each conversion error names which blind was bad.
  return {to_chips(PySequence_Fast_GET_ITEM(items.get(), 0), "small blind"),
          to_chips(PySequence_Fast_GET_ITEM(items.get(), 1), "big blind")};
}

// Every check runs before allocation, so a refused setup leaves no half-made object. The state is
// built on the stack first, so an exception from its constructor needs no instance cleanup.
PyObject* new_hand(PyTypeObject* type, std::span<const std::uint64_t> stacks, Blinds blinds,
                   std::uint64_t ante, const Cards& cards) {
  // check_setup and check_cards return refusal text on failure; it becomes the ValueError message.
  if (auto refusal = tablesim::nlhe::check_setup(stacks, blinds)) {
    raise(PyExc_ValueError, refusal->c_str());
  }
  if (auto refusal = tablesim::nlhe::check_cards(cards, static_cast<int>(stacks.size()))) {
    raise(PyExc_ValueError, refusal->c_str());
  }
  HandState state(stacks, blinds, ante, cards);
  // The state reports missing board cards when the forced bets leave no seat able to act and the
  // board given is too short to finish the hand.
  if (state.missing_board_cards()) {
    const std::string message = "the hand needs board cards that were not given (" +
                                std::to_string(cards.board_count) +
                                " given): no seat can bet after the forced bets";
    raise(PyExc_ValueError, message.c_str());
  }
  PyRef self = PyRef::steal_or_throw(type->tp_alloc(type, 0));
  HandObject& hand = as_hand(self.get());
  // The caches are nulled before the state exists, so hand_dealloc's Py_XDECREF is correct from
  // this point on.
  hand.hole_cards = nullptr;
  hand.board = nullptr;
  new (&hand.state) HandState(std::move(state));  // cannot throw: tp_dealloc may now destroy it
  return self.release();
}

// Converts stacks, blinds, seed, then ante, so the first bad argument is the one reported. The
// seat count from `stacks` tells deal_from_seed how many hole pairs to deal.
PyObject* hand_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    static const char* kNames[] = {"stacks", "blinds", "seed", "ante", nullptr};
    // Only ante_arg needs a starting value: the format makes the other three required, and
    // ante_arg stays null when omitted, which selects an ante of 0.
    PyObject *stacks_arg, *blinds_arg, *seed_arg, *ante_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|O:Hand", const_cast<char**>(kNames),
                                     &stacks_arg, &blinds_arg, &seed_arg, &ante_arg)) {
      throw ErrorAlreadySet{};
    }
    const Stacks stacks = to_stacks(stacks_arg);
    const Blinds blinds = to_blinds(blinds_arg);
    const std::uint64_t seed = to_chips(seed_arg, "seed");
    const std::uint64_t ante = ante_arg == nullptr ? 0 : to_chips(ante_arg, "ante");
    const Cards cards = tablesim::nlhe::deal_from_seed(static_cast<int>(stacks.count), seed);
    return new_hand(type, stacks.view(), blinds, ante, cards);
  });
}

// METH_CLASS makes `cls` the class object. The number of hole pairs must equal the number of
// stacks, each pair must hold exactly 2 cards, and the board may hold 0 to 5. new_hand then runs
// the same setup and card checks as the seeded constructor.
PyObject* hand_from_cards(PyObject* cls, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    static const char* kNames[] = {"stacks", "blinds", "hole_cards", "board", "ante", nullptr};
    PyObject *stacks_arg, *blinds_arg, *hole_arg, *board_arg, *ante_arg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:from_cards",
                                     const_cast<char**>(kNames), &stacks_arg, &blinds_arg,
                                     &hole_arg, &board_arg, &ante_arg)) {
      throw ErrorAlreadySet{};
    }
    const Stacks stacks = to_stacks(stacks_arg);
    const Blinds blinds = to_blinds(blinds_arg);
    const std::uint64_t ante = ante_arg == nullptr ? 0 : to_chips(ante_arg, "ante");
    // Only the entries given are written; board_count records how many board entries are real.
    Cards cards;
    PyRef holes = to_sequence(hole_arg, "hole_cards");
    const Py_ssize_t seats = PySequence_Fast_GET_SIZE(holes.get());
    if (seats != static_cast<Py_ssize_t>(stacks.count)) {
      PyErr_Format(PyExc_ValueError, "hole_cards has %zd pairs for %zu seats", seats,
                   stacks.count);
      throw ErrorAlreadySet{};
    }
    for (Py_ssize_t seat = 0; seat < seats; ++seat) {
      // Names the seat in errors, for example "hole_cards[1] must hold 2 cards, got 3".
      const std::string what = "hole_cards[" + std::to_string(seat) + "]";
      PyRef pair = to_sequence(PySequence_Fast_GET_ITEM(holes.get(), seat), what.c_str());
      if (PySequence_Fast_GET_SIZE(pair.get()) != 2) {
        PyErr_Format(PyExc_ValueError, "%s must hold 2 cards, got %zd", what.c_str(),
                     PySequence_Fast_GET_SIZE(pair.get()));
        throw ErrorAlreadySet{};
      }
      for (int i = 0; i < 2; ++i) {
        cards.hole[seat][i] = to_card(PySequence_Fast_GET_ITEM(pair.get(), i), what.c_str());
      }
    }
    PyRef board = to_sequence(board_arg, "board");
    const Py_ssize_t board_size = PySequence_Fast_GET_SIZE(board.get());
    // The board size is checked before writing, so the indices stay inside cards.board.
    if (board_size > tablesim::nlhe::kBoardSize) {
      PyErr_Format(PyExc_ValueError, "board holds at most 5 cards, got %zd", board_size);
      throw ErrorAlreadySet{};
    }
    for (Py_ssize_t i = 0; i < board_size; ++i) {
      cards.board[i] = to_card(PySequence_Fast_GET_ITEM(board.get(), i), "board");
    }
    cards.board_count = static_cast<int>(board_size);
    // The cast holds because METH_CLASS passes a type object.
    return new_hand(reinterpret_cast<PyTypeObject*>(cls), stacks.view(), blinds, ante, cards);
  });
}

// Drops the caches, then runs the state's destructor, which tp_free will not run. The type is read
// before the memory is freed, and its reference, held by each heap-type instance, is dropped last.
void hand_dealloc(PyObject* self) noexcept {
  HandObject& hand = as_hand(self);
  Py_XDECREF(hand.hole_cards);
  Py_XDECREF(hand.board);
  hand.state.~HandState();
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// Returns a new reference: an int when the value is present, else None.
PyRef optional_u64(const std::optional<std::uint64_t>& value) {
  return value ? new_u64(*value) : PyRef::borrow(Py_None);
}

// For example, can_check false, call_amount 20 and a raise range 40 to 200 give "fold, call 20, or
// raise to 40..200". A free check with no raise gives "check (no raise possible)".
std::string range_text(const Legal& legal) {
  std::string text = legal.can_check ? "check" : "fold, call " + std::to_string(legal.call_amount);
  if (legal.min_raise_to) {
    text += ", or raise to " + std::to_string(*legal.min_raise_to) + ".." +
            std::to_string(*legal.max_raise_to);
  } else {
    text += " (no raise possible)";
  }
  return text;
}

// The actor is read before act() so the refusal message names the seat that tried to act. Success
// returns None; each refusal becomes a ValueError prefixed with `name`. For example:
// "raise_to(10): not legal for seat 2; it may fold, call 20, or raise to 40..200".
PyObject* do_act(PyObject* self, ActionKind kind, std::uint64_t amount, const char* name) {
  HandState& state = as_hand(self).state;
  const std::optional<int> seat = state.actor();
  const std::optional<Refusal> refusal = state.act(kind, amount);
  if (!refusal) Py_RETURN_NONE;
  std::string message;
  switch (*refusal) {
    case Refusal::Finished:
      message = std::string(name) + ": the hand is finished";
      break;
    case Refusal::MissingBoardCards:
      message = std::string(name) + ": the hand needs board cards that were not given (" +
                std::to_string(state.board_known()) + " given)";
      break;
    default: {
      message = std::string(name) + ": not legal for seat " + std::to_string(*seat) +
                "; it may " + range_text(state.legal());
      break;
    }
  }
  raise(PyExc_ValueError, message.c_str());
}

PyObject* hand_fold(PyObject* self, PyObject*) noexcept {
  return guarded([&] { return do_act(self, ActionKind::Fold, 0, "fold()"); });
}

PyObject* hand_check_or_call(PyObject* self, PyObject*) noexcept {
  return guarded([&] { return do_act(self, ActionKind::CheckOrCall, 0, "check_or_call()"); });
}

// The amount is converted before the hand is touched, so a wrong type or range is reported without
// calling act(). The name quotes the amount in any refusal.
PyObject* hand_raise_to(PyObject* self, PyObject* amount) noexcept {
  return guarded([&] {
    const std::uint64_t chips = to_chips(amount, "raise_to() amount");
    const std::string name = "raise_to(" + std::to_string(chips) + ")";
    return do_act(self, ActionKind::BetOrRaise, chips, name.c_str());
  });
}

// Refuses a finished hand before calling state.legal(). Each value is a new reference, and
// PyStructSequence_SET_ITEM takes it over.
PyObject* hand_legal(PyObject* self, PyObject*) noexcept {
  return guarded([&]() -> PyObject* {
    const HandState& state = as_hand(self).state;
    if (!state.actor()) raise(PyExc_ValueError, "legal(): the hand is finished");
    const Legal legal = state.legal();
    PyRef result = PyRef::steal_or_throw(PyStructSequence_New(g_legal_class));
    PyObject* values[] = {
        PyRef::borrow(legal.can_fold ? Py_True : Py_False).release(),
        PyRef::borrow(legal.can_check ? Py_True : Py_False).release(),
        new_u64(legal.call_amount).release(),
        optional_u64(legal.min_raise_to).release(),
        optional_u64(legal.max_raise_to).release(),
    };
    // A null item means its int could not be made; throwing drops `result` along with the items
    // already stored.
    for (int i = 0; i < 5; ++i) {
      if (values[i] == nullptr) throw ErrorAlreadySet{};
      PyStructSequence_SET_ITEM(result.get(), i, values[i]);
    }
    return result.release();
  });
}

PyObject* hand_is_finished(PyObject* self, PyObject*) noexcept {
  return PyBool_FromLong(as_hand(self).state.is_finished());
}

// None once the hand is finished, otherwise the seat index as an int.
PyObject* get_actor(PyObject* self, void*) noexcept {
  const std::optional<int> actor = as_hand(self).state.actor();
  if (!actor) Py_RETURN_NONE;
  return PyLong_FromLong(*actor);
}

// One getter per per-seat accessor of HandState, chosen by the template argument. It returns a
// fresh list with one int per seat, in seat order.
template <std::uint64_t (HandState::*Field)(int) const noexcept>
PyObject* get_per_seat(PyObject* self, void*) noexcept {
  return guarded([&] {
    const HandState& state = as_hand(self).state;
    PyRef list = PyRef::steal_or_throw(PyList_New(state.seat_count()));
    for (int seat = 0; seat < state.seat_count(); ++seat) {
      PyList_SET_ITEM(list.get(), seat, new_u64((state.*Field)(seat)).release());
      if (PyList_GET_ITEM(list.get(), seat) == nullptr) throw ErrorAlreadySet{};
    }
    return list.release();
  });
}

// A fresh list each read, so changing it does not affect the hand.
PyObject* get_folded(PyObject* self, void*) noexcept {
  return guarded([&] {
    const HandState& state = as_hand(self).state;
    PyRef list = PyRef::steal_or_throw(PyList_New(state.seat_count()));
    for (int seat = 0; seat < state.seat_count(); ++seat) {
      PyList_SET_ITEM(list.get(), seat,
                      PyRef::borrow(state.folded(seat) ? Py_True : Py_False).release());
    }
    return list.release();
  });
}

// Returned as an unsigned int, so chip counts above the signed 64-bit range stay exact.
PyObject* get_pot(PyObject* self, void*) noexcept {
  return PyLong_FromUnsignedLongLong(as_hand(self).state.pot());
}

// One str per card, from card_text, in the order of `cards`.
PyRef card_tuple(std::span<const Card> cards) {
  PyRef tuple = PyRef::steal_or_throw(PyTuple_New(static_cast<Py_ssize_t>(cards.size())));
  for (std::size_t i = 0; i < cards.size(); ++i) {
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), card_text(cards[i]).release());
  }
  return tuple;
}

// Cards are only ever added to the board, so a size mismatch means the cache is stale. For
// example, a cached 3-card flop is rebuilt once the turn makes the board 4 cards. Py_XSETREF
// stores the new tuple and then drops the old one.
PyObject* get_board(PyObject* self, void*) noexcept {
  return guarded([&] {
    HandObject& hand = as_hand(self);
    const std::span<const Card> board = hand.state.board();
    if (hand.board == nullptr ||
        PyTuple_GET_SIZE(hand.board) != static_cast<Py_ssize_t>(board.size())) {
      PyRef fresh = card_tuple(board);
      Py_XSETREF(hand.board, fresh.release());
    }
    return PyRef::borrow(hand.board).release();
  });
}

// Built on the first read and kept, because hole cards never change. If building throws, the
// partial tuple is dropped and the cache stays null, so the next read tries again.
PyObject* get_hole_cards(PyObject* self, void*) noexcept {
  return guarded([&] {
    HandObject& hand = as_hand(self);
    if (hand.hole_cards == nullptr) {
      const int seats = hand.state.seat_count();
      PyRef tuple = PyRef::steal_or_throw(PyTuple_New(seats));
      for (int seat = 0; seat < seats; ++seat) {
        PyTuple_SET_ITEM(tuple.get(), seat, card_tuple(hand.state.hole_cards(seat)).release());
      }
      hand.hole_cards = tuple.release();
    }
    return PyRef::borrow(hand.hole_cards).release();
  });
}

// A fresh list of (seat, kind, amount) tuples in action order.
PyObject* get_actions(PyObject* self, void*) noexcept {
  return guarded([&] {
    // Indexed by the numeric action kind; only index 2 ("cbr") carries an amount, written with
    // format K as unsigned long long.
    static constexpr const char* kKinds[] = {"f", "cc", "cbr"};
    const auto& actions = as_hand(self).state.actions();
    return new_list(actions, [](const tablesim::nlhe::ActionRecord& action) {
             const int kind = static_cast<int>(action.kind);
             PyObject* item =
                 kind == 2 ? Py_BuildValue("(isK)", action.seat, kKinds[kind],
                                           static_cast<unsigned long long>(action.amount))
                           : Py_BuildValue("(isO)", action.seat, kKinds[kind], Py_None);
             return PyRef::steal_or_throw(item);
           })
        .release();
  });
}

// The difference is taken in unsigned arithmetic, larger minus smaller, and negated as a Python
// int, so no signed overflow can occur. For example, start 100 and end 40 gives 60, which is
// negated to -60.
PyObject* get_payoffs(PyObject* self, void*) noexcept {
  return guarded([&]() -> PyObject* {
    const HandState& state = as_hand(self).state;
    if (!state.is_finished()) Py_RETURN_NONE;
    PyRef list = PyRef::steal_or_throw(PyList_New(state.seat_count()));
    for (int seat = 0; seat < state.seat_count(); ++seat) {
      const std::uint64_t start = state.starting_stack(seat);
      const std::uint64_t end = state.stack(seat);
      PyRef value = end >= start ? new_u64(end - start) : new_u64(start - end);
      if (end < start) value = PyRef::steal_or_throw(PyNumber_Negative(value.get()));
      PyList_SET_ITEM(list.get(), seat, value.release());
    }
    return list.release();
  });
}

// The per-seat getter, applied to starting_stack.
PyObject* get_starting_stacks(PyObject* self, void* closure) noexcept {
  return get_per_seat<&HandState::starting_stack>(self, closure);
}

// from_cards takes keywords, so its three-argument function is cast through a generic function
// pointer into the PyCFunction slot. METH_CLASS makes it callable on the class.
PyMethodDef kMethods[] = {
    {"from_cards", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(hand_from_cards)),
     METH_VARARGS | METH_KEYWORDS | METH_CLASS,
     "from_cards($type, stacks, blinds, hole_cards, board, ante=0)\n--\n\n"
     "A hand dealt from explicit cards: one pair per seat and 0 to 5 board cards in dealing "
     "order. An action that would deal a board card not given raises ValueError and changes "
     "nothing."},
    {"legal", hand_legal, METH_NOARGS,
     "legal($self, /)\n--\n\nThe seat to act's options as a Legal named tuple (can_fold, can_check, "
     "call_amount, min_raise_to, max_raise_to). ValueError once the hand is finished."},
    {"fold", hand_fold, METH_NOARGS, "fold($self, /)\n--\n\nFolds; only allowed when facing a bet."},
    {"check_or_call", hand_check_or_call, METH_NOARGS,
     "check_or_call($self, /)\n--\n\nChecks, or calls (all-in for less when the stack is short)."},
    {"raise_to", hand_raise_to, METH_O,
     "raise_to($self, amount, /)\n--\n\nBets or raises to a street total of `amount` chips, within "
     "legal()'s min_raise_to..max_raise_to."},
    {"is_finished", hand_is_finished, METH_NOARGS, "is_finished($self, /)\n--\n\nTrue once paid out."},
    {nullptr, nullptr, 0, nullptr},
};

// No entry has a setter, so every attribute of a Hand is read-only.
PyGetSetDef kGetSets[] = {
    {"actor", get_actor, nullptr, "The seat to act, or None once the hand is finished.", nullptr},
    {"stacks", get_per_seat<&HandState::stack>, nullptr, "Chips behind, per seat.", nullptr},
    {"starting_stacks", get_starting_stacks, nullptr, "Stacks before antes and blinds.", nullptr},
    {"bets", get_per_seat<&HandState::bet>, nullptr, "This street's bets, per seat.", nullptr},
    {"folded", get_folded, nullptr, "Whether each seat has folded.", nullptr},
    {"pot", get_pot, nullptr,
     "Chips collected from antes and finished streets (the street's bets are in `bets`); 0 once "
     "finished.",
     nullptr},
    {"board", get_board, nullptr, "The board cards dealt so far (a tuple).", nullptr},
    {"hole_cards", get_hole_cards, nullptr, "Each seat's two cards (a tuple of pairs).", nullptr},
    {"actions", get_actions, nullptr,
     "Decisions so far as (seat, kind, amount): kind 'f', 'cc' (amount None) or 'cbr' (amount "
     "the raise-to total).",
     nullptr},
    {"payoffs", get_payoffs, nullptr,
     "Final stack minus starting stack per seat once finished, else None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kHandSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(hand_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(hand_dealloc)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSets},
    {Py_tp_doc, const_cast<char*>(
                    "Hand(stacks, blinds, seed, ante=0)\n--\n\n"
                    "One hand of no-limit Texas hold'em dealt from a 64-bit seed. Seats in "
                    "acting order: seat 0 small blind, seat 1 big blind, the last seat the "
                    "button; heads-up seat 0 is the big blind and seat 1 the button.")},
    {0, nullptr},
};

// The basic size makes tp_alloc reserve a whole HandObject. Without Py_TPFLAGS_BASETYPE the class
// cannot be subclassed, and Py_TPFLAGS_IMMUTABLETYPE stops attributes from being set on the class.
PyType_Spec kHandSpec = {"tablesim_nlhe.Hand", sizeof(HandObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kHandSlots};

}  // namespace

// Created on the first call and then cached for the process. If creation fails, it throws and
// leaves the cache null, so a later call tries again.
PyTypeObject* hand_class() {
  if (g_hand_class == nullptr) {
    g_hand_class = reinterpret_cast<PyTypeObject*>(
        PyRef::steal_or_throw(PyType_FromSpec(&kHandSpec)).release());
  }
  return g_hand_class;
}

// Same lazy, cached creation as hand_class. It must run before any legal() call, which reads
// g_legal_class directly.
PyTypeObject* legal_class() {
  if (g_legal_class == nullptr) {
    g_legal_class = PyStructSequence_NewType(&kLegalDesc);
    if (g_legal_class == nullptr) throw ErrorAlreadySet{};
  }
  return g_legal_class;
}

}  // namespace tablesim::py::nlhe
