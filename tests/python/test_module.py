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
