"""Many hands at one table with the stacks carried from hand to hand (needs numpy).

    from tablesim_rl import Session

    session = Session([("alice", 100), ("bob", 100), ("carol", 100)], minimum_bet=1, seed=7)
    while not session.finished:
        action = my_policy(session.observation, session.action_mask, session.seat_to_act)
        result = session.step(action)          # a HandResult when the hand ended, else None
    print(session.stacks, session.chips_lost)

- Seats are told apart by their index in `players`, never by identifier: two seats may carry
  the same identifier, and every figure (`stacks`, `HandResult.chip_changes`, `seat_to_act`) is
  a list or index by seat.
- The first seat (the one that posts twice the minimum bet) moves one seat round the table every
  hand, skipping seats that have left; a hand is dealt to the seats still in, in table order
  starting from the first seat. A seat with no chips left leaves the table (it is never dealt
  in again), and the session is finished when fewer than two seats are left, or after
  `max_hands` hands.
- Hand h (counting from 0) is dealt with seed `tablesim_rl.hand_seed(seed, 0, h)` (the seeds of
  table 0 of a `Tables` with the same seed), kept in `HandResult.seed`, so a hand can be
  replayed alone with `tablesim.PyPokerGame`.
- When tied winners split a pot, each share is rounded down and the remainder is paid to no one
  (tablesim's rules): `HandResult.lost_to_remainder` and `Session.chips_lost` report those
  chips, so that the stacks plus `chips_lost` always equal the chips the session started with.
"""

from __future__ import annotations

from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

from tablesim_rl.tables import MAX_SEATS, LegalActions, Tables, hand_seed

__all__ = ["Session", "HandResult"]

kMaxSeed = (1 << 64) - 1


@dataclass(frozen=True)
class HandResult:
    """One finished hand of a session."""

    hand: int  # counting from 0
    seed: int  # what tablesim.PyPokerGame takes to deal the same cards
    seats: tuple[int, ...]  # the seats dealt in, in the hand's order (first seat first)
    starting_stacks: tuple[int, ...]  # every seat's balance before the hand, by seat
    chip_changes: tuple[int, ...]  # every seat's chip change, by seat (0 if not dealt in)
    lost_to_remainder: int  # chips of a split pot paid to no one
    left: tuple[int, ...]  # seats that ran out of chips in this hand and left


def _players(players: Sequence[Any]) -> tuple[list[str], list[int]]:
    identifiers, stacks = [], []
    for i, player in enumerate(players):
        if hasattr(player, "player_id") and hasattr(player, "balance"):
            identifier, balance = player.player_id, player.balance
        else:
            try:
                identifier, balance = player
            except (TypeError, ValueError):
                raise TypeError(
                    f"players[{i}] must be an (identifier, balance) pair or a "
                    f"PyPokerPlayerInfo, got {player!r}"
                ) from None
        if not isinstance(identifier, str):
            raise TypeError(f"players[{i}]: the identifier must be a str, got {identifier!r}")
        if isinstance(balance, bool) or not isinstance(balance, (int, np.integer)) or balance < 0:
            raise ValueError(f"players[{i}]: the balance must be an int >= 0, got {balance!r}")
        identifiers.append(identifier)
        stacks.append(int(balance))
    return identifiers, stacks


class Session:
    """A table playing hand after hand until one seat is left (see the module documentation)."""

    def __init__(
        self,
        players: Sequence[Any],
        minimum_bet: int = 1,
        seed: int = 0,
        *,
        max_hands: int | None = None,
        raise_fractions: Sequence[float] = (0.5, 1.0, 2.0),
        fold_when_free: bool = False,
        raw_units: bool = False,
    ) -> None:
        self.identifiers, self._stacks = _players(players)
        seats = len(self._stacks)
        if not 2 <= seats <= MAX_SEATS:
            raise ValueError(f"a session needs 2 to {MAX_SEATS} players, got {seats}")
        if isinstance(seed, bool) or not isinstance(seed, (int, np.integer)) \
                or not 0 <= seed <= kMaxSeed:
            raise ValueError(f"seed must be an int in [0, 2**64), got {seed!r}")
        if max_hands is not None and (not isinstance(max_hands, int) or max_hands < 0):
            raise ValueError(f"max_hands must be None or an int >= 0, got {max_hands!r}")
        self.seed = int(seed)
        self.max_hands = max_hands
        self.minimum_bet = minimum_bet
        # One native table whose seat s is the session's seat s: every hand is dealt onto it with
        # start_hand at the seats still in, so `actors` and `rewards` are by session seat.
        self._tables = Tables(1, seats, [max(s, 1) for s in self._stacks], minimum_bet, self.seed,
                              raise_fractions=tuple(raise_fractions),
                              fold_when_free=fold_when_free, raw_units=raw_units)
        self._tables.reset()
        self._action = np.zeros(1, dtype=np.int64)
        self.hands_played = 0
        self.chips_lost = 0
        self.chip_changes = [0] * seats  # summed over the session, by seat
        self._in_hand: tuple[int, ...] = ()
        self._first: int | None = None
        self._deal()

    # --- what a caller reads -------------------------------------------------------------------

    @property
    def stacks(self) -> list[int]:
        """Every seat's balance, by seat (between hands: the balance carried to the next)."""
        return list(self._stacks)

    @property
    def seats_left(self) -> list[int]:
        """The seats that still have chips."""
        return [seat for seat, chips in enumerate(self._stacks) if chips > 0]

    @property
    def finished(self) -> bool:
        return not self._in_hand

    @property
    def seats_in_hand(self) -> tuple[int, ...]:
        """The seats dealt into the current hand, first seat first."""
        return self._in_hand

    @property
    def seat_to_act(self) -> int:
        self._check_running()
        return int(self._tables.actors[0])

    @property
    def observation(self) -> np.ndarray:
        """The observation of the seat to act (a copy)."""
        self._check_running()
        observation: np.ndarray = self._tables.observations[0].copy()
        return observation

    @property
    def action_mask(self) -> np.ndarray:
        self._check_running()
        mask: np.ndarray = self._tables.masks[0].copy()
        return mask

    def action_text(self, index: int) -> str:
        self._check_running()
        return self._tables.action_text(0, index)

    def legal(self) -> LegalActions:
        self._check_running()
        return self._tables.legal(0)

    # --- playing --------------------------------------------------------------------------------

    def step(self, action: int) -> HandResult | None:
        """Applies the discrete action of the seat to act. Returns the hand's result when the
        hand ended (the next hand is then dealt at once, unless the session is finished), else
        None. A masked or out-of-range action raises ValueError and changes nothing."""
        self._check_running()
        self._action[0] = self._checked(action)
        self._tables.step(self._action)
        if not self._tables.dones[0]:
            return None
        return self._finish_hand()

    def play(self, policy: Callable[[np.ndarray, np.ndarray, int], int],
             max_hands: int | None = None) -> list[HandResult]:
        """Plays until the session is finished (or `max_hands` more hands ended), asking
        `policy(observation, mask, seat)` for every decision; returns the hands' results."""
        results: list[HandResult] = []
        tables = self._tables
        while self._in_hand and (max_hands is None or len(results) < max_hands):
            seat = int(tables.actors[0])
            result = self.step(policy(tables.observations[0].copy(), tables.masks[0].copy(),
                                      seat))
            if result is not None:
                results.append(result)
        return results

    # --- internals ------------------------------------------------------------------------------

    def _check_running(self) -> None:
        if not self._in_hand:
            raise RuntimeError(
                f"the session is finished after {self.hands_played} hands "
                f"(seats left: {self.seats_left})"
            )

    def _checked(self, action: Any) -> int:
        masks = self._tables.masks
        try:
            index = int(action)
        except (TypeError, ValueError):
            raise TypeError(f"action must be an int, got {action!r}") from None
        if index != action or not 0 <= index < masks.shape[1] or not masks[0, index]:
            raise ValueError(
                f"action {action!r} is not legal for seat {self.seat_to_act} now "
                f"(mask {masks[0].astype(int).tolist()})"
            )
        return index

    def _deal(self) -> None:
        """Deals the next hand, or marks the session finished."""
        seats = len(self._stacks)
        left = self.seats_left
        if len(left) < 2 or (self.max_hands is not None and self.hands_played >= self.max_hands):
            self._in_hand = ()
            return
        # The first seat moves one place round the table, skipping seats that have left.
        start = 0 if self._first is None else self._first + 1
        first = next(s % seats for s in range(start, start + seats) if self._stacks[s % seats])
        self._first = first
        order = tuple(s % seats for s in range(first, first + seats) if self._stacks[s % seats])
        self._in_hand = order
        self._seed = hand_seed(self.seed, 0, self.hands_played)
        self._tables.start_hand(0, [self._stacks[s] for s in order], self._seed,
                                table_seats=order)

    def _finish_hand(self) -> HandResult:
        order = self._in_hand
        seats = len(self._stacks)
        before = tuple(self._stacks)
        rewards = self._tables.rewards[0].tolist()
        changes = [0] * seats
        for seat in order:
            changes[seat] = rewards[seat]
            self._stacks[seat] += rewards[seat]
            self.chip_changes[seat] += rewards[seat]
        lost = -sum(changes)
        self.chips_lost += lost
        result = HandResult(
            hand=self.hands_played,
            seed=self._seed,
            seats=order,
            starting_stacks=before,
            chip_changes=tuple(changes),
            lost_to_remainder=lost,
            left=tuple(seat for seat in order if self._stacks[seat] == 0),
        )
        self.hands_played += 1
        self._deal()
        return result
