"""Type information for tablesim, a native module that plays one hand of Texas hold'em."""

from collections.abc import Sequence
from typing import final

__all__ = [
    "PyPokerPlayerInfo",
    "PyPokerGame",
    "PyPokerDealtPlayer",
    "PyPokerDealtPlayerVisible",
    "PyPokerActionHistory",
    "PyPokerEnvironment",
]

@final
class PyPokerPlayerInfo:
    """A seat as the caller describes it (identifier and chips), or a settled seat."""

    def __new__(cls, player_id: str, balance: int) -> PyPokerPlayerInfo: ...
    @property
    def player_id(self) -> str: ...
    @property
    def balance(self) -> int: ...

@final
class PyPokerGame:
    """One hand of Texas hold'em, dealt from a 64-bit seed."""

    def __new__(
        cls, players: Sequence[PyPokerPlayerInfo], minimum_bet: int, seed: int
    ) -> PyPokerGame:
        """Deals the hand. Seats are read up to the 24th: more than 23 raise ValueError, as do
        balances adding up to more than 2**64 - 1 and a minimum bet above 2**63 - 1. No seat
        raises PanicException (a BaseException); one seat is dealt but cannot be played."""
    def advance(self, action: str) -> None:
        """Applies "FOLD", "CALL" or "RAISE <amount>" for the seat to act."""

    def is_finished(self) -> bool: ...
    def get_environment(self) -> PyPokerEnvironment: ...
    def get_players(self) -> tuple[list[PyPokerDealtPlayer], list[PyPokerPlayerInfo]]: ...

@final
class PyPokerDealtPlayer:
    """A seat in the hand, with its two hole cards."""

    @property
    def player_id(self) -> str: ...
    @property
    def remaining_balance(self) -> int: ...
    @property
    def committed_balance(self) -> int: ...
    @property
    def hand(self) -> list[str]: ...

@final
class PyPokerDealtPlayerVisible:
    """A seat in the hand as the other seats see it."""

    @property
    def player_id(self) -> str: ...
    @property
    def remaining_balance(self) -> int: ...
    @property
    def committed_balance(self) -> int: ...

@final
class PyPokerActionHistory:
    """One applied action: "FOLD", "CALL" or "RAISE <amount>"."""

    @property
    def player_id(self) -> str: ...
    @property
    def action(self) -> str: ...

@final
class PyPokerEnvironment:
    """The table as the seat to act sees it."""

    @property
    def table_cards(self) -> list[str]: ...
    @property
    def current_player(self) -> PyPokerDealtPlayer: ...
    @property
    def player_states(self) -> list[PyPokerDealtPlayerVisible]: ...
    @property
    def game_history(self) -> list[list[PyPokerActionHistory]]: ...
    @property
    def pot(self) -> int: ...
    @property
    def minimum_bet(self) -> int: ...
    @property
    def expected_bet(self) -> int: ...
