import re
import subprocess
import sys

import pytest

from conftest import seats
from tablesim import PyPokerGame, PyPokerPlayerInfo


def _panic_class() -> type[BaseException]:
    try:
        PyPokerGame([], 10, 1)
    except BaseException as error:  # noqa: BLE001 - the class is only reachable this way
        return type(error)
    raise AssertionError("an empty game must fail")


PANIC = _panic_class()
INFO = "PyPokerPlayerInfo.__new__()"
GAME = "PyPokerGame.__new__()"
ADVANCE = "PyPokerGame.advance()"


def _info(*args, **kwargs):
    return PyPokerPlayerInfo(*args, **kwargs)


def _game(*args, **kwargs):
    return PyPokerGame(*args, **kwargs)


def _advance(*args, **kwargs):
    return PyPokerGame(seats(100, 100), 10, 0).advance(*args, **kwargs)


@pytest.mark.parametrize(
    "call, args, kwargs, message",
    [
        # too many positional arguments come first, whatever else is wrong
        (_info, ("A", 1, 2), {}, f"{INFO} takes 2 positional arguments but 3 were given"),
        (_info, ("A", 1, 2), {"nope": 1}, f"{INFO} takes 2 positional arguments but 3 were given"),
        (_game, (1, 2, 3, 4), {}, f"{GAME} takes 3 positional arguments but 4 were given"),
        (_advance, ("CALL", "CALL"), {},
         f"{ADVANCE} takes 1 positional arguments but 2 were given"),
        # keywords are checked in the caller's order, before missing parameters
        (_info, ("A",), {"player_id": "B"}, f"{INFO} got multiple values for argument 'player_id'"),
        (_info, ("A",), {"player_id": "B", "nope": 1},
         f"{INFO} got multiple values for argument 'player_id'"),
        (_info, ("A",), {"nope": 1, "player_id": "B"},
         f"{INFO} got an unexpected keyword argument 'nope'"),
        (_advance, ("CALL",), {"action": "CALL"},
         f"{ADVANCE} got multiple values for argument 'action'"),
        (_advance, (), {"act": "CALL"}, f"{ADVANCE} got an unexpected keyword argument 'act'"),
        (_game, ([],), {"minimum_bet": 1, "Seed": 1},
         f"{GAME} got an unexpected keyword argument 'Seed'"),
        # missing parameters, in parameter order
        (_info, ("A",), {}, f"{INFO} missing 1 required positional argument: 'balance'"),
        (_info, (), {"balance": 1}, f"{INFO} missing 1 required positional argument: 'player_id'"),
        (_info, (), {},
         f"{INFO} missing 2 required positional arguments: 'player_id' and 'balance'"),
        (_game, (), {},
         f"{GAME} missing 3 required positional arguments: 'players', 'minimum_bet', and 'seed'"),
        (_game, (), {"minimum_bet": 1},
         f"{GAME} missing 2 required positional arguments: 'players' and 'seed'"),
        (_advance, (), {}, f"{ADVANCE} missing 1 required positional argument: 'action'"),
    ],
)
def test_binding_errors(call, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        call(*args, **kwargs)
    assert str(caught.value) == message
    assert type(caught.value) is TypeError


@pytest.mark.parametrize(
    "call",
    [
        lambda: PyPokerPlayerInfo(balance=5, player_id="A"),
        lambda: PyPokerPlayerInfo("A", balance=5),
        lambda: PyPokerGame(seed=0, minimum_bet=10, players=seats(100, 100)),
        lambda: PyPokerGame(tuple(seats(100, 100)), 10, seed=0),
    ],
)
def test_every_parameter_can_be_passed_by_keyword(call):
    assert call() is not None


def test_advance_by_keyword():
    game = PyPokerGame(seats(100, 100), 10, 0)
    assert game.advance(action="call") is None
    assert game.get_environment().game_history[0][0].action == "CALL"


class Outer:
    class Inner:
        pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexRaising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class MyTypeError(TypeError):
    pass


class Text(str):
    pass


class FalseLength(list):
    def __len__(self):
        raise RuntimeError("length is a lie")


class HugeLength(list):
    def __len__(self):
        return sys.maxsize


class FailingIteration(list):
    def __iter__(self):
        raise KeyError("iteration broke")


def _error_with_cause():
    error = TypeError("inner message")
    error.__cause__ = KeyError("the cause")
    return error


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: _info(7, 1), TypeError,
         "argument 'player_id': 'int' object cannot be converted to 'PyString'"),
        (lambda: _info(b"A", 1), TypeError,
         "argument 'player_id': 'bytes' object cannot be converted to 'PyString'"),
        (lambda: _info(Outer.Inner(), 1), TypeError,
         "argument 'player_id': 'Outer.Inner' object cannot be converted to 'PyString'"),
        (lambda: _info("A", 2.5), TypeError,
         "argument 'balance': 'float' object cannot be interpreted as an integer"),
        (lambda: _info("A", "1"), TypeError,
         "argument 'balance': 'str' object cannot be interpreted as an integer"),
        (lambda: _info("A", -1), OverflowError, None),
        (lambda: _info("A", 2**64), OverflowError, None),
        (lambda: _info("A", IndexRaising(MyTypeError("mine"))), MyTypeError, "mine"),
        (lambda: _info("A", IndexRaising(ValueError("value"))), ValueError, "value"),
        (lambda: _info("\ud800", 1), UnicodeEncodeError, None),
        (lambda: _info(7, 2.5), TypeError,  # the first failing argument is reported
         "argument 'player_id': 'int' object cannot be converted to 'PyString'"),
        (lambda: _game("AB", 10, 1), TypeError, "argument 'players': Can't extract `str` to `Vec`"),
        (lambda: _game(Text(""), 10, 1), TypeError,
         "argument 'players': Can't extract `str` to `Vec`"),
        (lambda: _game({"A": 1}, 10, 1), TypeError,
         "argument 'players': 'dict' object cannot be converted to 'Sequence'"),
        (lambda: _game(iter(seats(1, 1)), 10, 1), TypeError,
         "argument 'players': 'list_iterator' object cannot be converted to 'Sequence'"),
        (lambda: _game(None, 10, 1), TypeError,
         "argument 'players': 'NoneType' object cannot be converted to 'Sequence'"),
        (lambda: _game([*seats(1), "B"], 10, 1), TypeError,
         "argument 'players': 'str' object cannot be converted to 'PyPokerPlayerInfo'"),
        (lambda: _game(b"ab", 10, 1), TypeError,
         "argument 'players': 'int' object cannot be converted to 'PyPokerPlayerInfo'"),
        (lambda: _game(FailingIteration(seats(1, 1)), 10, 1), KeyError, "'iteration broke'"),
        (lambda: _game(seats(1, 1), 1.0, 1), TypeError,
         "argument 'minimum_bet': 'float' object cannot be interpreted as an integer"),
        (lambda: _game(seats(1, 1), 10, 1.0), TypeError,
         "argument 'seed': 'float' object cannot be interpreted as an integer"),
        (lambda: _game(seats(1, 1), -1, 1), OverflowError, None),
        (lambda: _game(seats(1, 1), 10, 2**64), OverflowError, None),
        (lambda: _game(seats(1, 1), 10, -1), OverflowError, None),
        (lambda: _game("AB", 1.0, 1.0), TypeError,
         "argument 'players': Can't extract `str` to `Vec`"),
        (lambda: _advance(5), TypeError,
         "argument 'action': 'int' object cannot be converted to 'PyString'"),
        (lambda: _advance("CA\udfffLL"), UnicodeEncodeError, None),
    ],
)
def test_conversion_errors(call, error, message):
    with pytest.raises(BaseException) as caught:
        call()
    assert type(caught.value) is error
    if message is not None:
        assert str(caught.value) == message
    else:
        assert not str(caught.value).startswith("argument ")


def test_prefixed_error_keeps_the_cause():
    with pytest.raises(TypeError) as caught:
        PyPokerPlayerInfo("A", IndexRaising(_error_with_cause()))
    assert str(caught.value) == "argument 'balance': inner message"
    assert isinstance(caught.value.__cause__, KeyError)


@pytest.mark.parametrize(
    "players, minimum_bet, seed",
    [
        (tuple(seats(100, 100)), 10, 0),
        (FalseLength(seats(100, 100)), 10, 0),  # the length only sizes a reservation
        (HugeLength(seats(100, 100)), 10, 0),
        (seats(100, 100), Index(10), Index(0)),
        (seats(100, 100), True, 2**64 - 1),
    ],
)
def test_accepted_argument_forms(players, minimum_bet, seed):
    game = PyPokerGame(players, minimum_bet, seed)
    env = game.get_environment()
    assert env.minimum_bet == int(minimum_bet)
    assert [env.current_player.player_id] + [p.player_id for p in env.player_states] == ["B", "A"]


def test_player_info_keeps_what_it_was_given():
    info = PyPokerPlayerInfo(Text("Ann \u00e9\U0001f0a1"), Index(2**64 - 1))
    assert info.player_id == "Ann \u00e9\U0001f0a1" and type(info.player_id) is str
    assert info.balance == 2**64 - 1
    empty = PyPokerPlayerInfo("", 0)
    assert (empty.player_id, empty.balance) == ("", 0)


def test_empty_sequences_reach_the_engine():
    for empty in ([], (), b""):
        with pytest.raises(PANIC, match=re.escape("There should always be a next item")):
            PyPokerGame(empty, 10, 1)


class CountingSeats:
    """A sequence of `length` valid seats (endless if None) with `bad` at index `bad_at`; counts
    the items read."""

    def __init__(self, length, bad_at=None, bad="B"):
        self.length, self.bad_at, self.bad, self.read = length, bad_at, bad, 0

    def __len__(self):
        return self.length if self.length is not None else sys.maxsize

    def __getitem__(self, index):
        if self.length is not None and index >= self.length:
            raise IndexError(index)
        self.read += 1
        if self.read > 1_000:
            raise RuntimeError("read far past the seat limit")  # instead of hanging
        return self.bad if index == self.bad_at else SEAT


SEAT = PyPokerPlayerInfo("A", 100)
TOO_MANY = "at most 23 players .* got more than 23$"
NOT_A_SEAT = "argument 'players': 'str' object cannot be converted to 'PyPokerPlayerInfo'"


@pytest.mark.parametrize(
    "players, error, message",
    [
        (CountingSeats(None), ValueError, TOO_MANY),  # endless: never raises IndexError
        (CountingSeats(10_000), ValueError, TOO_MANY),
        (CountingSeats(30, bad_at=23), TypeError, NOT_A_SEAT),  # the 24th item is still checked
        (CountingSeats(30, bad_at=24), ValueError, TOO_MANY),  # the 25th is never read
    ],
)
def test_seats_are_read_up_to_the_twenty_fourth(players, error, message):
    with pytest.raises(error, match=message):
        PyPokerGame(players, 10, 1)
    assert players.read == 24


@pytest.mark.parametrize("kind", [list, tuple])
@pytest.mark.parametrize(
    "players, error, message",
    [
        ([SEAT] * 10_000_000, ValueError, TOO_MANY),
        ([SEAT] * 23 + ["B"], TypeError, NOT_A_SEAT),
        ([SEAT] * 24 + ["B"], ValueError, TOO_MANY),
    ],
    ids=["huge", "24th-bad", "25th-bad"],
)
def test_lists_and_tuples_are_read_up_to_the_twenty_fourth(kind, players, error, message):
    with pytest.raises(error, match=message):
        PyPokerGame(kind(players), 10, 1)


RECURSION_SCRIPT = """
import sys
import tablesim
from tablesim import PyPokerGame, PyPokerPlayerInfo

sys.setrecursionlimit({limit})
SEATS = [PyPokerPlayerInfo("A", 100), PyPokerPlayerInfo("B", 100)]

class Deeper:
    # Each conversion of this argument builds another object, with another Deeper inside.
    def __init__(self, make):
        self.make = make
    def __index__(self):
        self.make()
        return 1
    def __len__(self):
        return 2
    def __getitem__(self, index):
        self.make()
        raise IndexError(index)

paths = {{
    "minimum_bet": lambda: PyPokerGame(SEATS, Deeper(paths["minimum_bet"]), 1),
    "seed": lambda: PyPokerGame(SEATS, 1, Deeper(paths["seed"])),
    "players": lambda: PyPokerGame(Deeper(paths["players"]), 1, 1),
    "balance": lambda: PyPokerPlayerInfo("A", Deeper(paths["balance"])),
}}
for name, path in paths.items():
    try:
        path()
    except RecursionError:
        print(name, "RecursionError")
"""


@pytest.mark.parametrize("limit", [100, 1_000, 5_000, 100_000, 2**31 - 1])
def test_deep_recursion_through_the_constructors_raises_recursion_error(limit):
    """Runs in a subprocess: the failure this guards against is a crash of the interpreter."""
    result = subprocess.run(
        [sys.executable, "-c", RECURSION_SCRIPT.format(limit=limit)],
        capture_output=True, text=True, timeout=120, check=False,
    )
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.split("\n") == [
        f"{name} RecursionError" for name in ("minimum_bet", "seed", "players", "balance")
    ] + [""]
