"""Legal actions, the discrete action set, the observation layout, and the native batch
``Tables``.

Everything here follows tablesim's own rules: a "RAISE n" lifts the bet level by n chips, needs
n >= minimum_bet and must be affordable; any other raise is applied by the engine as a fold.
The legal-action rules and the observation encoder are native code shared by every path.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from . import _tables

if TYPE_CHECKING:
    import numpy as np

__all__ = [
    "HISTORY_WIDTH",
    "MAX_SEATS",
    "OBSERVATION_LAYOUT",
    "ActionSet",
    "LegalActions",
    "Tables",
    "hand_seed",
    "legal_actions",
    "observation_layout",
    "observation_size",
]

#: Most seats a hand can have: two cards each and five table cards from one deck.
MAX_SEATS: int = _tables.MAX_SEATS
#: Actions kept per betting round in the observation's history.
HISTORY_WIDTH: int = _tables.HISTORY_WIDTH

_U64_MAX = 2**64 - 1
_MAX_THREADS = 1024
_I64_MAX = 2**63 - 1

#: The observation's fields in order, with what each holds. Offsets depend on the number of
#: seats: see :func:`observation_layout`. Chip figures are in units of ``minimum_bet`` (raw chips
#: with ``raw_units=True``, and always raw when ``minimum_bet`` is 0).
OBSERVATION_LAYOUT: dict[str, str] = {
    "hole": "52: one-hot of the seat's hole cards; card index (value - 2) * 4 + suit, suits "
    "0 H, 1 D, 2 C, 3 S, values 2 .. 14 (ace)",
    "board": "52: one-hot of the table cards, same index",
    "street": "4: one-hot preflop, flop, turn, river",
    "position": "1: the seat's place in the hand, 0 = first seat (posts twice the minimum bet)",
    "seat_count": "1: seats dealt into the hand",
    "to_act": "1: 1.0 when this seat is the one to act",
    "seats": "4 * seats: per seat, the observer first, then the following seats of the hand in "
    "seat order: stack, committed (chips put in this hand), folded, all-in; slots past "
    "seat_count are 0",
    "pot": "1: the pot",
    "to_call": "1: chips a call adds for this seat",
    "can_raise": "1: 1.0 when a raise is possible",
    "min_raise": "1: smallest n of 'RAISE n' (0 when no raise is possible)",
    "max_raise": "1: largest n of 'RAISE n' (0 when no raise is possible)",
    "history": f"4 * 3 * {HISTORY_WIDTH}: per street (preflop first), its last "
    f"{HISTORY_WIDTH} actions oldest first, in three columns of {HISTORY_WIDTH}: the acting "
    "seat relative to the observer + 1 (1 is the observer), the move (1 fold, 2 call, 3 raise), "
    "the raise amount; unused entries 0",
}


def observation_layout(seats: int) -> dict[str, slice]:
    """The slice of each observation field for a table of ``seats`` seats, in order."""
    return {name: slice(start, start + length)
            for name, start, length in _tables.observation_layout(_index(seats, "seats"))}


def observation_size(seats: int) -> int:
    """Length of the observation vector for a table of ``seats`` seats."""
    return int(_tables.observation_size(_index(seats, "seats")))


def hand_seed(seed: int, table: int, hand: int) -> int:
    """The seed of hand ``hand`` (counting every deal from 0 after ``reset``) of table ``table``.

    ``hand_seed = mix(mix(mix(seed) ^ table) ^ hand)`` where ``mix(x)`` is one SplitMix64 step:
    ``z = x + 0x9E3779B97F4A7C15``; ``z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9``;
    ``z = (z ^ z >> 27) * 0x94D049BB133111EB``; ``z ^ z >> 31``, all modulo 2**64. The hand is
    ``tablesim.PyPokerGame(players, minimum_bet, hand_seed(...))``.
    """
    return int(_tables.hand_seed(_u64(seed, "seed"), _u64(table, "table"), _u64(hand, "hand")))


@dataclass(frozen=True, slots=True)
class LegalActions:
    """What the seat to act can do.

    ``to_call``: chips a "CALL" adds (the gap to the bet level, capped by the stack; 0 is a
    check). ``can_raise``: whether any "RAISE n" is accepted. ``min_raise``/``max_raise``: the
    accepted n, inclusive (n lifts the bet level by n); None when no raise is possible. Every
    "RAISE n" in that range is applied as a raise, any other as a fold.
    """

    to_call: int
    can_raise: bool
    min_raise: int | None
    max_raise: int | None


def legal_actions(env: Any) -> LegalActions:
    """The legal actions of the seat to act in a ``tablesim.PyPokerEnvironment``."""
    player = env.current_player
    return LegalActions(*_tables.legal(player.remaining_balance, player.committed_balance,
                                       env.expected_bet, env.minimum_bet))


def _index(value: Any, name: str) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, got {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int, got {type(value).__name__} {value!r}") from None


def _u64(value: Any, name: str) -> int:
    number = _index(value, name)
    if not 0 <= number <= _U64_MAX:
        raise ValueError(f"{name} must be from 0 to {_U64_MAX}, got {number}")
    return number


def _fractions(raise_fractions: Any) -> tuple[float, ...]:
    if isinstance(raise_fractions, (str, bytes)):
        raise TypeError(f"raise_fractions must be a sequence of numbers, got {raise_fractions!r}")
    try:
        values = tuple(float(f) for f in raise_fractions)
    except TypeError:
        raise TypeError("raise_fractions must be a sequence of numbers, got "
                        f"{raise_fractions!r}") from None
    for f in values:
        if not (math.isfinite(f) and f > 0):
            raise ValueError(f"raise_fractions must be finite and greater than 0, got {f!r}")
    if len(values) > _tables.MAX_RAISE_FRACTIONS:
        raise ValueError(f"raise_fractions holds at most {_tables.MAX_RAISE_FRACTIONS} "
                         f"fractions, got {len(values)}")
    return values


class ActionSet:
    """The discrete actions.

    Index 0 is "FOLD", 1 is "CALL" (check or call), 2 .. 1+k raise by ``raise_fractions[i]``
    times the pot (rounded down, then clamped into [min_raise, max_raise]), and the last index,
    2+k, is all-in (the largest legal raise). ``num_actions = 3 + k``. Raises and all-in are
    legal only when a raise is (when no raise is possible, all-in would only be a "CALL", and is
    masked). Fold is masked when there is nothing to call, unless ``fold_when_free=True``.
    """

    def __init__(self, raise_fractions: Sequence[float] = (0.5, 1.0, 2.0),
                 fold_when_free: bool = False) -> None:
        self.raise_fractions = _fractions(raise_fractions)
        self.fold_when_free = bool(fold_when_free)
        self.num_actions = len(self.raise_fractions) + 3

    def __repr__(self) -> str:
        return (f"ActionSet(raise_fractions={self.raise_fractions!r}, "
                f"fold_when_free={self.fold_when_free!r})")

    def texts(self, env: Any) -> list[str | None]:
        """The action text of every index for the seat to act in ``env`` (a
        ``tablesim.PyPokerEnvironment``); None where the action is masked."""
        player = env.current_player
        return _tables.discrete(player.remaining_balance, player.committed_balance,
                                env.expected_bet, env.minimum_bet, env.pot,
                                self.raise_fractions, self.fold_when_free)

    def mask(self, env: Any) -> list[bool]:
        """Which indices are legal now."""
        return [text is not None for text in self.texts(env)]

    def action_text(self, env: Any, index: int) -> str:
        """The exact action text of ``index``; ValueError when it is out of range or masked."""
        index = _index(index, "index")
        if not 0 <= index < self.num_actions:
            raise ValueError(f"action {index} is out of range (0 to {self.num_actions - 1})")
        text = self.texts(env)[index]
        if text is None:
            raise ValueError(f"action {index} is masked (not legal now)")
        return text


def _numpy() -> Any:
    try:
        import numpy
    except ImportError as error:  # pragma: no cover - depends on the installation
        raise ImportError('tablesim_rl.Tables needs numpy: pip install "tablesim[rl]"') from error
    return numpy


class Tables:
    """``num_tables`` independent tables of tablesim's game, stepped in native code.

    Seats are "p0" .. "p{seats-1}"; every table always holds a running hand. A hand that ends
    writes its ``rewards`` and ``dones`` row and the table is dealt its next hand at once (with
    the configured ``stack``), whose first observation is already written.

    Arrays (allocated once, rewritten in place by every call; treat them as read-only):
    ``observations`` float32 (num_tables, obs_size): the seat to act's observation (layout:
    :data:`OBSERVATION_LAYOUT`, offsets in ``layout``); ``masks`` bool (num_tables,
    num_actions); ``actors`` int32 (num_tables,): the table seat to act; ``rewards`` int64
    (num_tables, seats): chip change of each seat over a hand that ended in the last step, else
    0; ``dones`` bool (num_tables,).

    Seeds: hand ``h`` of table ``t`` (hands count every deal on the table, from 0 after
    ``reset``) is dealt with :func:`hand_seed` ``(seed, t, h)``, the seed that
    ``tablesim.PyPokerGame`` takes to deal the same cards. ``reset()`` starts over at hand 0,
    so the same ``seed`` replays the same cards.

    ``threads`` worker threads (made once) split the tables; results are identical for every
    thread count. After a step each worker polls for the next one for up to 100 microseconds
    (yielding the processor after the first 5) before it sleeps, so that a caller stepping in a
    tight loop finds it awake. ``step`` releases the interpreter lock. A ``Tables`` serves one call at a
    time: a call from another thread while ``step`` runs raises RuntimeError.
    """

    def __init__(self, num_tables: int, seats: int, stack: int | Sequence[int] = 200,
                 minimum_bet: int = 1, seed: int = 0, *, threads: int = 1,
                 raise_fractions: Sequence[float] = (0.5, 1.0, 2.0),
                 fold_when_free: bool = False, raw_units: bool = False,
                 record: bool = False) -> None:
        numpy = _numpy()
        num_tables = _index(num_tables, "num_tables")
        if num_tables < 1:
            raise ValueError(f"num_tables must be at least 1, got {num_tables}")
        seats = _index(seats, "seats")
        if not 2 <= seats <= MAX_SEATS:
            raise ValueError(f"seats must be from 2 to {MAX_SEATS}, got {seats}")
        if isinstance(stack, (str, bytes)):
            raise TypeError(f"stack must be an int or a sequence of ints, got {stack!r}")
        if isinstance(stack, Iterable):
            stacks = [_u64(s, "stack") for s in stack]
            if len(stacks) != seats:
                raise ValueError(f"stack must be one int or {seats} ints (one per seat), "
                                 f"got {len(stacks)}")
        else:
            stacks = [_u64(stack, "stack")] * seats
        if sum(stacks) > _I64_MAX:
            raise ValueError(f"the stacks {stacks} add up to more than {_I64_MAX} chips, so a "
                             "reward could overflow int64")
        minimum_bet = _u64(minimum_bet, "minimum_bet")
        if minimum_bet > _I64_MAX:
            raise ValueError(f"minimum_bet must be at most {_I64_MAX}, got {minimum_bet}")
        threads = _index(threads, "threads")
        if not 1 <= threads <= _MAX_THREADS:
            raise ValueError(f"threads must be from 1 to {_MAX_THREADS}, got {threads}")
        self.action_set = ActionSet(raise_fractions, fold_when_free)
        self.num_tables = num_tables
        self.seats = seats
        self.stacks = tuple(stacks)
        self.minimum_bet = minimum_bet
        self.seed = _u64(seed, "seed")
        self.threads = threads
        self.raw_units = bool(raw_units)
        self.record = bool(record)
        self.num_actions = self.action_set.num_actions
        self.obs_size = observation_size(seats)
        self.layout = observation_layout(seats)

        self._observations: np.ndarray = numpy.zeros((num_tables, self.obs_size), dtype=numpy.float32)
        self._masks: np.ndarray = numpy.zeros((num_tables, self.num_actions), dtype=numpy.bool_)
        self._actors: np.ndarray = numpy.zeros(num_tables, dtype=numpy.int32)
        self._rewards: np.ndarray = numpy.zeros((num_tables, seats), dtype=numpy.int64)
        self._dones: np.ndarray = numpy.zeros(num_tables, dtype=numpy.bool_)
        self._native = _tables.Tables(
            num_tables, seats, stacks, minimum_bet, self.seed, threads,
            self.action_set.raise_fractions, self.action_set.fold_when_free, self.raw_units,
            self.record, self._observations, self._masks, self._actors, self._rewards,
            self._dones)

    # The arrays are properties so that they cannot be rebound: the native code keeps writing
    # into the ones made here.
    @property
    def observations(self) -> np.ndarray:
        """float32 (num_tables, obs_size): the observation of each table's seat to act."""
        return self._observations

    @property
    def masks(self) -> np.ndarray:
        """bool (num_tables, num_actions): the legal discrete actions of each seat to act."""
        return self._masks

    @property
    def actors(self) -> np.ndarray:
        """int32 (num_tables,): the table seat to act at each table."""
        return self._actors

    @property
    def rewards(self) -> np.ndarray:
        """int64 (num_tables, seats): each seat's chip change over a hand that ended in the
        last call, else 0."""
        return self._rewards

    @property
    def dones(self) -> np.ndarray:
        """bool (num_tables,): a hand ended at the table in the last call (the table already
        holds its next hand)."""
        return self._dones

    def _table(self, table: int) -> int:
        table = _index(table, "table")
        if not 0 <= table < self.num_tables:
            raise IndexError(f"table {table} is out of range (num_tables is {self.num_tables})")
        return table

    @property
    def raise_fractions(self) -> tuple[float, ...]:
        return self.action_set.raise_fractions

    @property
    def fold_when_free(self) -> bool:
        return self.action_set.fold_when_free

    def __repr__(self) -> str:
        return (f"Tables(num_tables={self.num_tables}, seats={self.seats}, "
                f"stack={list(self.stacks)}, minimum_bet={self.minimum_bet}, seed={self.seed}, "
                f"threads={self.threads})")

    def reset(self, seed: int | None = None) -> None:
        """Deals hand 0 of every table (with ``seed`` as the new base seed, when given) and
        rewrites every array; ``dones`` and ``rewards`` read False and 0. Finished hands not
        yet taken by ``take_records`` are kept."""
        if seed is not None:
            seed = _u64(seed, "seed")
        self._native.reset(seed)
        if seed is not None:
            self.seed = seed

    def step(self, actions: Any) -> None:
        """Applies one discrete action per table for its seat to act; -1 leaves a table
        untouched (its ``dones``/``rewards`` row reads False/0).

        ``actions``: an integer array of shape (num_tables,) (any integer dtype and strides; any
        object with an integer buffer, or a sequence that numpy turns into one). A wrong shape or
        dtype, an index out of range or a masked action raises (TypeError or ValueError naming
        the table and the value) and changes no table.
        """
        try:
            self._native.step(actions)
            return
        except TypeError:
            numpy = _numpy()
            array = actions if isinstance(actions, numpy.ndarray) else numpy.asarray(actions)
            if array.dtype.kind not in "iu":
                raise TypeError("actions must be an integer array, got dtype "
                                f"{array.dtype}") from None
            if array is actions:
                raise
        self._native.step(array)

    def observe(self, table: int, seat: int, out: np.ndarray | None = None) -> np.ndarray:
        """The observation of table seat ``seat`` (any seat dealt into the current hand, not
        only the one to act), written into ``out`` (float32, ``obs_size``) or a new array."""
        if out is None:
            out = _numpy().empty(self.obs_size, dtype=_numpy().float32)
        seat = _index(seat, "seat")
        if not 0 <= seat < self.seats:
            raise IndexError(f"seat {seat} is out of range (seats is {self.seats})")
        written: np.ndarray = self._native.observe(self._table(table), seat, out)
        return written

    def legal(self, table: int) -> LegalActions:
        """The legal actions of the seat to act at ``table``."""
        return LegalActions(*self._native.legal(self._table(table)))

    def action_text(self, table: int, index: int) -> str:
        """The exact action text that discrete ``index`` stands for at ``table`` now;
        ValueError when it is out of range or masked."""
        index = _index(index, "index")
        if not 0 <= index < self.num_actions:
            raise ValueError(f"table {table}: action {index} is out of range (0 to "
                             f"{self.num_actions - 1})")
        return self._native.action_text(self._table(table), index)

    def start_hand(self, table: int, stacks: Sequence[int], seed: int, first_seat: int = 0, *,
                   table_seats: Sequence[int] | None = None) -> None:
        """Deals a new hand at ``table`` with the given balances, replacing its running hand.

        ``stacks``: 2 .. ``seats`` balances, in hand order (hand seat 0 posts twice the minimum
        bet, the last hand seat posts the minimum bet, hand seat 1 acts first). Hand seat i
        sits at table seat ``(first_seat + i) % seats`` (identifier "p<table seat>"), or at
        ``table_seats[i]`` when given (distinct table seats, so that seats can sit out). The
        observation of a smaller hand lists only its seats (observer first), the rest of the
        ``seats`` slots read 0; ``rewards`` and ``actors`` use table seats. The hand counts as
        the table's next hand; when it ends, the table goes back to the configured stacks and
        derived seeds.
        """
        table = self._table(table)
        if isinstance(stacks, (str, bytes)) or not isinstance(stacks, Iterable):
            raise TypeError(f"stacks must be a sequence of ints, got {stacks!r}")
        balances = [_u64(s, "stacks") for s in stacks]
        if not 2 <= len(balances) <= self.seats:
            raise ValueError(f"stacks must hold 2 to {self.seats} balances, got {len(balances)}")
        if sum(balances) > _I64_MAX:
            raise ValueError(f"the stacks {balances} add up to more than {_I64_MAX} chips, so "
                             "a reward could overflow int64")
        if table_seats is None:
            first = _index(first_seat, "first_seat")
            if not 0 <= first < self.seats:
                raise ValueError(f"first_seat must be from 0 to {self.seats - 1}, got {first}")
            placed = [(first + i) % self.seats for i in range(len(balances))]
        else:
            placed = [_index(s, "table_seats") for s in table_seats]
            if len(placed) != len(balances):
                raise ValueError(f"table_seats must hold one seat per stack ({len(balances)}), "
                                 f"got {len(placed)}")
            if len(set(placed)) != len(placed) or not all(0 <= s < self.seats for s in placed):
                raise ValueError(f"table_seats must be distinct seats from 0 to "
                                 f"{self.seats - 1}, got {placed}")
        self._native.start_hand(table, balances, _u64(seed, "seed"), placed)

    def take_records(self) -> list[dict[str, Any]]:
        """Every hand finished since the last call (only with ``record=True``), by table then
        hand, each a plain dict: rules, table, hand, seed, players [(id, balance)] in hand
        order, minimum_bet, hole_cards, board, actions (texts as applied), final_balances."""
        return self._native.take_records()
