"""Playing many hands while reading every attribute of every object must not leak: resident
memory stays flat after a warm-up, and no instance keeps a reference to its class."""

import gc
import os
import random
import sys
import types

import pytest

import tablesim
from tablesim import PyPokerGame, PyPokerPlayerInfo

HANDS = 20_000
WARM_UP = 2_000
ALLOWED_GROWTH = 4 * 1024 * 1024
CLASSES = [getattr(tablesim, name) for name in tablesim.__all__]
PROPERTIES = {
    cls: [name for name, attr in vars(cls).items() if isinstance(attr, types.GetSetDescriptorType)]
    for cls in CLASSES
}


def _resident_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _read_everything(obj) -> None:
    for name in PROPERTIES[type(obj)]:
        value = getattr(obj, name)
        for item in value if isinstance(value, list) else [value]:
            if isinstance(item, list):
                for entry in item:
                    _read_everything(entry)
            elif type(item) in PROPERTIES:
                _read_everything(item)


def _play_hand(rng: random.Random) -> None:
    players = [
        PyPokerPlayerInfo(f"seat-{i}", rng.randrange(0, 500)) for i in range(rng.randint(2, 9))
    ]
    game = PyPokerGame(players, rng.randrange(0, 20), rng.getrandbits(64))
    for info in players:
        _read_everything(info)
    while not game.is_finished():
        _read_everything(game.get_environment())
        _read_everything(game.get_players()[1][0])
        roll = rng.random()
        action = "FOLD" if roll < 0.1 else "CALL" if roll < 0.7 else f"RAISE {rng.randrange(0, 60)}"
        game.advance(action)
    in_hand, folded = game.get_players()
    for player in in_hand + folded:
        _read_everything(player)
    for text in ["CALL", "RAISE"]:  # a finished game: ignored, then refused
        try:
            game.advance(text)
        except ValueError:
            pass
    try:
        game.get_environment()
    except ValueError:
        pass


def _play_broken_games() -> None:
    for call in [
        lambda: PyPokerGame([], 1, 1),
        lambda: PyPokerGame([PyPokerPlayerInfo("A", 5)], 1, 1).advance("CALL"),
    ]:
        try:
            call()
        except BaseException:  # noqa: BLE001 - PanicException
            pass
    for bad in [("AB", 1, 1), ([1], 1, 1), ([], -1, 1), ([], 1.5, 1)]:
        try:
            PyPokerGame(*bad)
        except (TypeError, OverflowError):
            pass


@pytest.mark.skipif(
    not os.path.exists("/proc/self/statm") or bool(os.environ.get("TABLESIM_SANITIZED")),
    reason="needs /proc; under a sanitizer, its allocator decides resident memory",
)
def test_many_hands_do_not_leak():
    rng = random.Random(20240)
    gc.collect()
    class_references = [sys.getrefcount(cls) for cls in CLASSES]
    for _ in range(WARM_UP):
        _play_hand(rng)
        _play_broken_games()
    gc.collect()
    after_warm_up = _resident_bytes()
    for _ in range(HANDS - WARM_UP):
        _play_hand(rng)
        _play_broken_games()
    gc.collect()
    growth = _resident_bytes() - after_warm_up
    assert growth < ALLOWED_GROWTH, f"resident memory grew by {growth} bytes"
    assert [sys.getrefcount(cls) for cls in CLASSES] == class_references
