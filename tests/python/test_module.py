import copy
import inspect
import shutil
import subprocess
import sys

import pytest

import tablesim
from conftest import seats
from tablesim import (
    PyPokerActionHistory,
    PyPokerDealtPlayer,
    PyPokerDealtPlayerVisible,
    PyPokerEnvironment,
    PyPokerGame,
    PyPokerPlayerInfo,
)

CLASS_NAMES = [
    "PyPokerPlayerInfo",
    "PyPokerGame",
    "PyPokerDealtPlayer",
    "PyPokerDealtPlayerVisible",
    "PyPokerActionHistory",
    "PyPokerEnvironment",
]


def _game() -> PyPokerGame:
    game = PyPokerGame(seats(100, 100, 100), 10, 0)
    game.advance("CALL")
    return game


# One instance of each class, with an attribute it has.
INSTANCES = {
    "PyPokerPlayerInfo": (lambda: PyPokerPlayerInfo("A", 1), "balance"),
    "PyPokerGame": (_game, "advance"),
    "PyPokerDealtPlayer": (lambda: _game().get_environment().current_player, "hand"),
    "PyPokerDealtPlayerVisible": (lambda: _game().get_environment().player_states[0], "player_id"),
    "PyPokerActionHistory": (lambda: _game().get_environment().game_history[0][0], "action"),
    "PyPokerEnvironment": (lambda: _game().get_environment(), "pot"),
}


def test_all_lists_the_six_classes_in_registration_order():
    assert tablesim.__all__ == CLASS_NAMES
    for name in CLASS_NAMES:
        assert getattr(tablesim, name).__name__ == name
    assert isinstance(tablesim.__doc__, str) and tablesim.__doc__


@pytest.mark.parametrize("name", CLASS_NAMES)
def test_classes_report_builtins_and_their_own_name(name):
    cls = getattr(tablesim, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert cls.__bases__ == (object,)


@pytest.mark.parametrize("name", CLASS_NAMES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Derived", (getattr(tablesim, name),), {})


@pytest.mark.parametrize("name", CLASS_NAMES)
def test_instances_have_no_dict_and_no_settable_attributes(name):
    make, attribute = INSTANCES[name]
    instance = make()
    with pytest.raises(AttributeError):
        setattr(instance, attribute, getattr(instance, attribute))
    with pytest.raises(AttributeError):
        delattr(instance, attribute)
    with pytest.raises(AttributeError):
        instance.extra = 1
    assert not hasattr(instance, "__dict__")
    with pytest.raises(TypeError):
        __import__("weakref").ref(instance)


@pytest.mark.parametrize(
    "cls", [PyPokerDealtPlayer, PyPokerDealtPlayerVisible, PyPokerActionHistory, PyPokerEnvironment]
)
@pytest.mark.parametrize(
    "args, kwargs", [((), {}), (("A", 1), {}), ((), {"player_id": "A"}), ((None,) * 9, {"x": 1})]
)
def test_value_classes_have_no_constructor(cls, args, kwargs):
    with pytest.raises(TypeError, match=r"^No constructor defined$"):
        cls(*args, **kwargs)


@pytest.mark.parametrize("name", CLASS_NAMES)
@pytest.mark.parametrize(
    "make",
    [
        lambda cls: object.__new__(cls),
        lambda cls: cls.__new__(cls),
        # another class's constructor
        lambda cls: PyPokerPlayerInfo.__new__(cls, "A", 1)
        if cls is not PyPokerPlayerInfo
        else PyPokerGame.__new__(cls, seats(1, 1), 1, 1),
        lambda cls: copy.copy(INSTANCES[cls.__name__][0]()),
    ],
)
def test_no_instance_exists_without_its_data(name, make):
    """An instance is only ever made by its own constructor or by the module."""
    cls = getattr(tablesim, name)
    try:
        instance = make(cls)
    except TypeError:
        return
    pytest.fail(f"made {instance!r} without its data")


@pytest.mark.parametrize(
    "target, signature",
    [
        (PyPokerPlayerInfo, "(player_id, balance)"),
        (PyPokerGame, "(players, minimum_bet, seed)"),
        (PyPokerGame.advance, "($self, action)"),
        (PyPokerGame.is_finished, "($self)"),
        (PyPokerGame.get_environment, "($self)"),
        (PyPokerGame.get_players, "($self)"),
    ],
)
def test_text_signatures(target, signature):
    assert target.__text_signature__ == signature
    assert not target.__doc__  # nothing after the signature
    inspect.signature(target)  # introspection understands it


@pytest.mark.parametrize("method", ["is_finished", "get_environment", "get_players"])
def test_methods_without_parameters_refuse_arguments(abc_game, method):
    with pytest.raises(TypeError):
        getattr(abc_game, method)(1)


def _run(code: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=60, check=False
    )


def test_second_initialisation_fails_and_first_module_stays_usable():
    result = _run(
        "import sys, tablesim\n"
        "first = tablesim\n"
        "del sys.modules['tablesim']\n"
        "try:\n"
        "    import tablesim\n"
        "except ImportError as error:\n"
        "    print('ImportError', error)\n"
        "game = first.PyPokerGame([first.PyPokerPlayerInfo('A', 5)] * 2, 1, 3)\n"
        "print(game.is_finished())\n"
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("ImportError") and "once" in lines[0]
    assert lines[1] == "False"


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_only_the_init_function_is_exported():
    output = subprocess.run(
        ["nm", "-D", "--defined-only", tablesim.__file__],
        capture_output=True, text=True, check=True,
    ).stdout
    exported = {line.split()[-1] for line in output.splitlines() if line.split()[1] in "TDBR"}
    assert exported == {"PyInit_tablesim"}


UNBUILT_SCRIPT = """
import gc
import tablesim
from tablesim import PyPokerGame, PyPokerPlayerInfo

def play(game):
    seen = []
    while not game.is_finished():
        env = game.get_environment()
        me = env.current_player
        seen.append((me.player_id, me.hand, me.remaining_balance, env.table_cards, env.pot,
                     [(p.player_id, p.committed_balance) for p in env.player_states],
                     [[(h.player_id, h.action) for h in r] for r in env.game_history]))
        game.advance("CALL")
    return seen + [[(p.player_id, p.hand, p.remaining_balance) for p in game.get_players()[0]]]

seats = [PyPokerPlayerInfo(name, 100) for name in "ABC"]
games = [PyPokerGame(seats, 10, 7) for _ in range(2)]
expected = play(games[0])

NOT_BUILT = "object was made without its constructor and holds no data"
probes = {
    "PyPokerPlayerInfo": [lambda o: o.player_id, lambda o: o.balance,
                          lambda o: PyPokerGame([o, o], 1, 1)],
    "PyPokerGame": [lambda o: o.advance("CALL"), lambda o: o.is_finished(),
                    lambda o: o.get_environment(), lambda o: o.get_players()],
    "PyPokerDealtPlayer": [lambda o: o.player_id, lambda o: o.remaining_balance,
                           lambda o: o.committed_balance, lambda o: o.hand],
    "PyPokerDealtPlayerVisible": [lambda o: o.player_id, lambda o: o.remaining_balance,
                                  lambda o: o.committed_balance],
    "PyPokerActionHistory": [lambda o: o.player_id, lambda o: o.action],
    "PyPokerEnvironment": [lambda o: o.table_cards, lambda o: o.current_player,
                           lambda o: o.player_states, lambda o: o.game_history, lambda o: o.pot,
                           lambda o: o.minimum_bet, lambda o: o.expected_bet],
}
for name, reads in probes.items():
    cls = getattr(tablesim, name)
    cls.__new__ = lambda cls, *args, **kwargs: object.__new__(cls)
    unbuilt = [cls() for _ in range(20)]  # more than the memory kept for reuse
    for read in reads:
        try:
            read(unbuilt[0])
            print(name, "read without error")
        except TypeError as error:
            if f"{name} {NOT_BUILT}" not in str(error):
                print(name, "unclear error:", error)
    del unbuilt
    gc.collect()

# The memory those instances leave behind is reused by the module's own objects.
if play(games[1]) != expected:
    print("a hand played on reused memory differs")
"""


def test_instances_made_without_a_constructor_refuse_every_use():
    """A replaced __new__ (the classes are mutable) makes instances that no constructor of the
    module filled. Each class is changed for good, so this runs in a subprocess."""
    result = _run(UNBUILT_SCRIPT)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout == ""
