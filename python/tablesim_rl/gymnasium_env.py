"""Gymnasium environments over the native batch of tables.

`HoldemEnv` is a single-agent `gymnasium.Env`: the learner holds one seat of a table and the other
seats are played by opponent policies. `HoldemVectorEnv` is the same game on `num_envs` tables at
once, a `gymnasium.vector.VectorEnv` stepped in native code. Both need numpy and gymnasium
(`pip install "tablesim[rl]"`).

Episodes, rewards and seats:

- An episode is one hand. The learner's seat moves one place round the table every hand (seat
  `hand % seats` of the table; `seat=` fixes it instead), so it plays every position in turn.
- The reward of a step is the chips the learner's seat won or lost in the hands that ended
  during that step (0 while the hand runs), in units of `minimum_bet` (raw chips with
  `raw_units=True` or when `minimum_bet` is 0).
- A hand can end before the learner has a decision (every other seat folds to it). Such a hand
  is played through, never dropped: its chips count in the reward of the step during which it
  ends (the step that ended the previous hand; `info["hands_ended"]` counts the hands behind a
  reward), or, before the first decision after a seeded or mid-hand `reset`, in that reset's
  `info["unplayed_reward"]` (`info["unplayed_hands"]` hands).
- Observations are the float32 vectors of `tablesim_rl.OBSERVATION_LAYOUT`, written by the
  native encoder. A finished hand has no observation of its own (the table deals its next hand
  at once), so the observation returned with `terminated=True` is all zeros with an all-False
  mask; `HoldemVectorEnv` autoresets in the same step and returns the next hand's observation
  (`metadata["autoreset_mode"]` is `SAME_STEP`). The observation and `info["action_mask"]` that
  `HoldemEnv` returns are the caller's: a later step never changes them (the environment writes
  into an array it handed out again only once nothing refers to it, not even a view).
- Actions are the discrete indices of `Tables` (0 fold, 1 check/call, then the pot-fraction
  raises, last all-in). `info["action_mask"]` (and `action_masks()`) says which are legal. A
  masked index is, by default, played as "CALL" (always legal) and reported in
  `info["illegal_action"]`, since every index of a `Discrete` space is a valid action to
  Gymnasium's tools; `illegal_action="raise"` raises `ValueError` instead and changes nothing.

Opponent policies are callables `policy(observations, masks, rng) -> actions`: float32
observations of shape (n, obs_size), bool masks of shape (n, num_actions), the environment's
`np_random` generator, and n legal action indices back. `opponents` is one policy for every other
seat, or a sequence of `seats - 1` policies for the seats 1, 2, ... places after the learner.
The default is `random_policy`; `calling_policy` always checks or calls.
"""

from __future__ import annotations

import operator
from collections.abc import Callable, Sequence
from typing import Any

import gymnasium
import numpy as np
from gymnasium import spaces
from gymnasium.vector import VectorEnv

from tablesim_rl._tables import HoldemTable
from tablesim_rl.tables import MAX_SEATS, Tables

try:
    from gymnasium.vector import AutoresetMode

    kSameStep: Any = AutoresetMode.SAME_STEP
except ImportError:  # gymnasium before 1.1 has no autoreset modes: the metadata is informative
    kSameStep = "SameStep"

__all__ = ["HoldemEnv", "HoldemVectorEnv", "random_policy", "calling_policy"]

Policy = Callable[[np.ndarray, np.ndarray, np.random.Generator], Any]

kCall = 1  # index of "CALL", legal at every decision
# Hands a table may finish in one call of the opponents' loop before the learner's seat gets a
# decision; beyond it the opponents (for example, ones that always fold to a learner in a fixed
# seat) would never let the learner play, and the loop stops with an error instead of hanging.
kMaxUnplayedHands = 10_000


def random_policy(observations: np.ndarray, masks: np.ndarray,
                  rng: np.random.Generator) -> np.ndarray:
    """A legal action drawn uniformly from each row of `masks`."""
    weights = masks * rng.random(masks.shape)
    chosen: np.ndarray = np.argmax(weights, axis=1)
    return chosen


def calling_policy(observations: np.ndarray, masks: np.ndarray,
                   rng: np.random.Generator) -> np.ndarray:
    """Always "CALL": checks, calls, or goes all-in when short."""
    return np.full(len(masks), kCall, dtype=np.int64)


# --- shared by the Gymnasium and PettingZoo environments ---------------------------------------


def check_seats(seats: Any) -> int:
    if isinstance(seats, bool) or not isinstance(seats, (int, np.integer)):
        raise TypeError(f"seats must be an int, got {seats!r}")
    if not 2 <= seats <= MAX_SEATS:
        raise ValueError(f"seats must be between 2 and {MAX_SEATS}, got {seats}")
    return int(seats)


def starting_stacks(stack: Any, seats: int) -> list[int]:
    """The starting balance of every seat, `stack` being an int or one int per seat."""
    values = [stack] * seats if isinstance(stack, (int, np.integer)) else list(stack)
    if len(values) != seats:
        raise ValueError(f"stack must be an int or {seats} ints, got {len(values)} values")
    for value in values:
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 0:
            raise ValueError(f"stack values must be non-negative ints, got {value!r}")
    return [int(v) for v in values]


def chip_unit(minimum_bet: int, raw_units: bool) -> float:
    """The chip figure that counts as 1.0 in observations and rewards."""
    return 1.0 if raw_units or minimum_bet == 0 else float(minimum_bet)


def observation_box(tables: Tables, total_chips: int, unit: float) -> spaces.Box:
    """The space of the native observations: nothing is below 0, and no figure exceeds the
    chips on the table (in `unit`), the number of seats, or 3 (the history's move codes)."""
    size = tables.observations.shape[1]
    high = max(3.0, float(tables.seats), total_chips / unit)
    return spaces.Box(low=0.0, high=np.float32(high), shape=(size,), dtype=np.float32)


def new_seed(rng: np.random.Generator) -> int:
    return int(rng.integers(0, 2**64, dtype=np.uint64))


def new_arrays(obs_size: int, num_actions: int,
               mask_dtype: type) -> tuple[np.ndarray, np.ndarray, bytearray]:
    """An observation and a mask for the native cores to hand out: float32 and one byte per
    action, views of the two ends of one bytearray (which cannot be resized while they export
    it, so the cores write through pointers into it)."""
    block = bytearray(obs_size * 4 + num_actions)
    return (np.frombuffer(block, dtype=np.float32, count=obs_size),
            np.frombuffer(block, dtype=mask_dtype, count=num_actions, offset=obs_size * 4),
            block)


def assign_opponents(opponents: Policy | Sequence[Policy] | None, seats: int) -> list[Policy]:
    """One policy per place after the learner (index 0 is the seat right after it)."""
    if opponents is None:
        return [random_policy] * (seats - 1)
    if callable(opponents):
        return [opponents] * (seats - 1)
    policies = list(opponents)
    if len(policies) != seats - 1:
        raise ValueError(
            f"opponents must be one policy or {seats - 1} policies (one per other seat), "
            f"got {len(policies)}"
        )
    for policy in policies:
        if not callable(policy):
            raise TypeError(f"opponent policies must be callable, got {policy!r}")
    return policies


def check_learner_seat(seat: Any, seats: int) -> int | None:
    if seat is None:
        return None
    if isinstance(seat, bool) or not isinstance(seat, (int, np.integer)) or not 0 <= seat < seats:
        raise ValueError(f"seat must be None or a seat index below {seats}, got {seat!r}")
    return int(seat)


def check_illegal_action(mode: str) -> str:
    if mode not in ("call", "raise"):
        raise ValueError(f'illegal_action must be "call" or "raise", got {mode!r}')
    return mode


class _Table:
    """The opponents' side of a batch of tables: whose seat the learner holds, and playing the
    other seats until every table waits for the learner."""

    def __init__(self, tables: Tables, seats: int, seat: int | None,
                 policies: list[Policy]) -> None:
        self.tables = tables
        self.seats = seats
        self.fixed_seat = seat
        self.policies = policies
        self.single_policy = all(p is policies[0] for p in policies)
        n = tables.observations.shape[0]
        self.hands = np.zeros(n, dtype=np.int64)  # hands started on each table
        self.learner = np.zeros(n, dtype=np.int64)
        self.rows = np.arange(n)
        self.pending = np.full(n, -1, dtype=np.int64)
        self.new_hands(np.ones(n, dtype=bool))

    def new_hands(self, tables: np.ndarray) -> None:
        """The learner's seat for the hands just dealt on `tables` (a bool mask)."""
        if self.fixed_seat is None:
            self.learner[tables] = self.hands[tables] % self.seats
        else:
            self.learner[tables] = self.fixed_seat
        self.hands[tables] += 1

    def play_opponents(self, rng: np.random.Generator, chips: np.ndarray,
                       ended: np.ndarray) -> None:
        """Steps every table whose seat to act is not the learner's until all are the learner's.
        Adds the learner's chip change of every hand that ends to `chips` and counts the hands
        in `ended`."""
        tables = self.tables
        actors, rewards, dones = tables.actors, tables.rewards, tables.dones
        learner, rows = self.learner, self.rows
        unplayed = np.zeros(len(rows), dtype=np.int64)
        while True:
            waiting = actors != learner
            if not waiting.any():
                return
            actions = self.pending
            actions.fill(-1)
            if self.single_policy:
                picked = self.policies[0](tables.observations[waiting], tables.masks[waiting], rng)
                actions[waiting] = picked
            else:
                place = (actors - learner) % self.seats - 1
                for k, policy in enumerate(self.policies):
                    chosen = waiting & (place == k)
                    if chosen.any():
                        actions[chosen] = policy(tables.observations[chosen],
                                                 tables.masks[chosen], rng)
            check_opponent_actions(actions, waiting, tables.masks)
            tables.step(actions)
            if dones.any():
                chips += np.where(dones, rewards[rows, learner], 0)
                ended += dones
                self.new_hands(dones)
                unplayed += dones
                if unplayed.max() > kMaxUnplayedHands:
                    table = int(np.argmax(unplayed))
                    raise RuntimeError(
                        f"the opponents finished {kMaxUnplayedHands} hands in a row at table "
                        f"{table} without the learner's seat getting a decision (opponents that "
                        f"always fold to a learner in a fixed seat?)"
                    )


def check_opponent_actions(actions: np.ndarray, waiting: np.ndarray, masks: np.ndarray) -> None:
    """An opponent policy that returns a masked action is a bug in the policy: name it."""
    chosen = actions[waiting]
    num_actions = masks.shape[1]
    if ((chosen < 0) | (chosen >= num_actions)).any() or not masks[waiting, chosen].all():
        bad = np.flatnonzero(waiting)[
            ((chosen < 0) | (chosen >= num_actions))
            | ~masks[waiting, np.clip(chosen, 0, num_actions - 1)]
        ][0]
        raise ValueError(
            f"an opponent policy chose action {int(actions[bad])} at table {int(bad)}, "
            f"which is not legal there (mask {masks[bad].astype(int).tolist()})"
        )


# --- single table ------------------------------------------------------------------------------


class HoldemEnv(HoldemTable, gymnasium.Env):  # type: ignore[misc]
    """One table; the learner plays one seat and `opponents` play the others (see the module
    documentation for episodes, rewards, seats and illegal actions).

    `step`, `reset` and the opponents' loop run in native code (`HoldemTable`); this class
    supplies the rest and the hooks it calls: `_deal(seed)` deals a hand for `reset`, and
    `_checked_action(action)` judges an action that is not a legal int.
    """

    metadata = {"render_modes": ["ansi"]}

    def __init__(
        self,
        seats: int = 2,
        stack: int | Sequence[int] = 200,
        minimum_bet: int = 1,
        *,
        seat: int | None = None,
        opponents: Policy | Sequence[Policy] | None = None,
        raise_fractions: Sequence[float] = (0.5, 1.0, 2.0),
        fold_when_free: bool = False,
        raw_units: bool = False,
        illegal_action: str = "call",
        render_mode: str | None = None,
    ) -> None:
        self._seats = check_seats(seats)
        self._stacks = starting_stacks(stack, self._seats)
        self._seat = check_learner_seat(seat, self._seats)
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(f'render_mode must be None or "ansi", got {render_mode!r}')
        self._policies = assign_opponents(opponents, self._seats)
        # The one policy of every opponent seat, or None when they differ.
        first = self._policies[0]
        single_policy = first if all(p is first for p in self._policies) else None
        self._illegal = check_illegal_action(illegal_action)
        self._options: dict[str, Any] = dict(
            raise_fractions=tuple(raise_fractions), fold_when_free=fold_when_free,
            raw_units=raw_units,
        )
        self._minimum_bet = minimum_bet
        self.render_mode = render_mode
        # Built once to validate the arguments and size the spaces; reset deals from it.
        self._tables = Tables(1, self._seats, self._stacks, minimum_bet, 0, **self._options)
        self._unit = chip_unit(minimum_bet, raw_units)
        self._num_actions = self._tables.masks.shape[1]
        self._obs_size = self._tables.observations.shape[1]
        self.observation_space = observation_box(self._tables, sum(self._stacks), self._unit)
        self.action_space = spaces.Discrete(self._num_actions)
        # The observations and masks handed out are the caller's: the native core writes into a
        # pair it handed out before only once nothing else refers to it, else into a new pair
        # from _new_arrays.
        self._configure(self._new_arrays, tuple(self._policies), single_policy,
                        -1 if self._seat is None else self._seat, self._unit,
                        self._illegal == "raise")

    def _new_arrays(self) -> tuple[np.ndarray, np.ndarray, bytearray]:
        return new_arrays(self._obs_size, self._num_actions, np.bool_)

    def _bind(self, tables: Tables) -> None:
        """Row views of the table's arrays (rewritten in place by every step); the native core
        plays its table 0 and gives the opponents its rows (1 x size)."""
        self._tables = tables
        self._observation_row: np.ndarray = tables.observations[0]
        self._mask_row: np.ndarray = tables.masks[0]
        self._attach(tables._native, tables.observations[0:1], tables.masks[0:1])

    def _deal(self, seed: int | None) -> bool:
        """Deals the hand reset() starts: the first hand of `seed` (the hand seeds drawn from the
        generator Gymnasium seeds, from the system's entropy on the first unseeded reset), or,
        in the middle of a hand, a new hand from the generator. True when the hands count again
        from the first."""
        gymnasium.Env.reset(self, seed=seed)
        if seed is not None or not self._dealt:
            tables = Tables(1, self._seats, self._stacks, self._minimum_bet,
                            new_seed(self.np_random), **self._options)
            tables.reset()
            self._bind(tables)
            return True
        self._tables.start_hand(0, self._stacks, new_seed(self.np_random))
        return False

    @property
    def learner_seat(self) -> int:
        """The learner's table seat in the current hand (identifier "p{seat}")."""
        if not self._dealt:
            raise RuntimeError("call reset() before reading learner_seat")
        return self._learner

    def action_masks(self) -> np.ndarray:
        """The legal actions at the learner's current decision (all False once the hand ended)."""
        if not self._dealt or self._hand_over:
            return np.zeros(self._num_actions, dtype=bool)
        return self._mask_row.copy()

    def _checked_action(self, action: Any) -> int | None:
        """The index to play, or None for a masked index played as "CALL"."""
        try:
            index = operator.index(action)
        except TypeError:
            raise TypeError(f"action must be an int, got {action!r}") from None
        if not 0 <= index < self._num_actions:
            raise ValueError(f"action must be an int in [0, {self._num_actions}), got {action!r}")
        if self._mask_row[index]:
            return index
        if self._illegal == "raise":
            raise ValueError(
                f"action {index} is not legal now (mask {self._mask_row.astype(int).tolist()})"
            )
        return None

    def render(self) -> str | None:
        if self.render_mode != "ansi":
            return None
        if not self._dealt:
            return "not reset"
        if self._hand_over:
            return "hand over"
        texts = [self._tables.action_text(0, int(i)) for i in np.flatnonzero(self._mask_row)]
        return f"p{self._learner} to act: " + ", ".join(texts)

    def close(self) -> None:
        pass


# --- a batch of tables -------------------------------------------------------------------------


class HoldemVectorEnv(VectorEnv):
    """`num_envs` tables stepped together in native code, each like a `HoldemEnv`.

    `step(actions)` takes one action index per table (the learner is to act at every table) and
    returns batched observations, rewards (float64), terminations, truncations (always False)
    and infos with `action_mask` (num_envs, num_actions), `hands_ended` and `illegal_action`.
    A table whose hand ended has already dealt and played up to the learner's next decision, so
    the returned observation is that decision's (`AutoresetMode.SAME_STEP`; no final
    observation exists). `threads` native threads split the tables; the results are the same
    for every thread count.
    """

    metadata = {"autoreset_mode": kSameStep, "render_modes": []}

    def __init__(
        self,
        num_envs: int,
        seats: int = 2,
        stack: int | Sequence[int] = 200,
        minimum_bet: int = 1,
        *,
        threads: int = 1,
        seat: int | None = None,
        opponents: Policy | Sequence[Policy] | None = None,
        raise_fractions: Sequence[float] = (0.5, 1.0, 2.0),
        fold_when_free: bool = False,
        raw_units: bool = False,
        illegal_action: str = "call",
    ) -> None:
        if isinstance(num_envs, bool) or not isinstance(num_envs, (int, np.integer)):
            raise TypeError(f"num_envs must be an int, got {num_envs!r}")
        if num_envs < 1:
            raise ValueError(f"num_envs must be at least 1, got {num_envs}")
        self.num_envs = int(num_envs)
        self._seats = check_seats(seats)
        self._stacks = starting_stacks(stack, self._seats)
        self._seat = check_learner_seat(seat, self._seats)
        self._policies = assign_opponents(opponents, self._seats)
        self._illegal = check_illegal_action(illegal_action)
        self._options: dict[str, Any] = dict(
            threads=threads, raise_fractions=tuple(raise_fractions),
            fold_when_free=fold_when_free, raw_units=raw_units,
        )
        self._minimum_bet = minimum_bet
        self._tables = Tables(self.num_envs, self._seats, self._stacks, minimum_bet, 0,
                              **self._options)
        self._unit = chip_unit(minimum_bet, raw_units)
        self._num_actions: int = self._tables.masks.shape[1]
        self.single_observation_space = observation_box(self._tables, sum(self._stacks),
                                                        self._unit)
        self.single_action_space = spaces.Discrete(self._num_actions)
        self.observation_space = gymnasium.vector.utils.batch_space(
            self.single_observation_space, self.num_envs)
        self.action_space = gymnasium.vector.utils.batch_space(
            self.single_action_space, self.num_envs)
        self._table: _Table | None = None
        self._actions = np.zeros(self.num_envs, dtype=np.int64)
        self._chips = np.zeros(self.num_envs, dtype=np.int64)
        self._ended = np.zeros(self.num_envs, dtype=np.int64)

    @property
    def learner_seats(self) -> np.ndarray:
        """The learner's seat at every table in the current hands."""
        if self._table is None:
            raise RuntimeError("call reset() before reading learner_seats")
        return self._table.learner.copy()

    def action_masks(self) -> np.ndarray:
        if self._table is None:
            raise RuntimeError("call reset() before action_masks()")
        return self._tables.masks.copy()

    def reset(self, *, seed: int | None = None,
              options: dict[str, Any] | None = None) -> tuple[np.ndarray, dict[str, Any]]:
        if seed is not None:
            self._np_random, self._np_random_seed = gymnasium.utils.seeding.np_random(seed)
        table_seed = new_seed(self.np_random)
        self._tables = Tables(self.num_envs, self._seats, self._stacks, self._minimum_bet,
                              table_seed, **self._options)
        self._tables.reset()
        self._table = _Table(self._tables, self._seats, self._seat, self._policies)
        self._chips.fill(0)
        self._ended.fill(0)
        self._table.play_opponents(self.np_random, self._chips, self._ended)
        info = {
            "action_mask": self._tables.masks.copy(),
            "unplayed_reward": self._chips / self._unit,
            "unplayed_hands": self._ended.copy(),
            "seat": self._table.learner.copy(),
        }
        return self._tables.observations.copy(), info

    def step(self, actions: Any) -> tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray,
                                          dict[str, Any]]:
        if self._table is None:
            raise RuntimeError("call reset() before step()")
        tables = self._tables
        actions = np.asarray(actions)
        if actions.shape != (self.num_envs,) or actions.dtype.kind not in "iu":
            raise ValueError(
                f"actions must be an int array of shape ({self.num_envs},), "
                f"got {actions.dtype} {actions.shape}"
            )
        num_actions = self._num_actions
        out_of_range = (actions < 0) | (actions >= num_actions)
        if out_of_range.any():
            bad = int(np.flatnonzero(out_of_range)[0])
            raise ValueError(
                f"actions[{bad}] is {int(actions[bad])}, outside [0, {num_actions})")
        legal = tables.masks[self._table.rows, actions]
        illegal = ~legal
        if self._illegal == "raise" and illegal.any():
            bad = int(np.flatnonzero(illegal)[0])
            raise ValueError(
                f"actions[{bad}] is {int(actions[bad])}, not legal at table {bad} "
                f"(mask {tables.masks[bad].astype(int).tolist()})"
            )
        np.copyto(self._actions, np.where(legal, actions, kCall))
        self._chips.fill(0)
        self._ended.fill(0)
        tables.step(self._actions)
        table = self._table
        if tables.dones.any():
            self._chips += np.where(tables.dones, tables.rewards[table.rows, table.learner], 0)
            self._ended += tables.dones
            table.new_hands(tables.dones)
        table.play_opponents(self.np_random, self._chips, self._ended)
        rewards = self._chips / self._unit
        terminated = self._ended > 0
        infos = {
            "action_mask": tables.masks.copy(),
            "hands_ended": self._ended.copy(),
            "illegal_action": illegal,
        }
        return (tables.observations.copy(), rewards, terminated,
                np.zeros(self.num_envs, dtype=bool), infos)

    def close_extras(self, **kwargs: Any) -> None:
        pass
