import pytest

from tablesim import PyPokerGame, PyPokerPlayerInfo


def seats(*balances: int) -> list[PyPokerPlayerInfo]:
    """Seats named A, B, C, ... with the given balances."""
    return [PyPokerPlayerInfo(chr(ord("A") + i), balance) for i, balance in enumerate(balances)]


@pytest.fixture
def abc_game() -> PyPokerGame:
    """Seats A, B, C with 100 chips each and minimum bet 10: B is first to act."""
    return PyPokerGame(seats(100, 100, 100), 10, 0)


@pytest.fixture
def single_seat_game() -> PyPokerGame:
    """A game that can be created but whose every step breaks an engine invariant."""
    return PyPokerGame(seats(100), 10, 0)
