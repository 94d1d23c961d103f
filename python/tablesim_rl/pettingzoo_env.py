"""A PettingZoo AEC environment for one table of tablesim's hold'em (needs numpy, gymnasium and
pettingzoo: `pip install "tablesim[rl]"`).

    from tablesim_rl import env

    table = env(num_players=6)
    table.reset(seed=7)
    for agent in table.agent_iter():
        observation, reward, termination, truncation, info = table.last()
        action = None if termination or truncation else policy(observation)
        table.step(action)

- Agents are "player_0" .. "player_{n-1}"; "player_i" holds seat i of the table (the engine's
  identifier "p{i}"). Seat 0 posts twice the minimum bet, the last seat posts the minimum bet,
  seat 1 acts first.
- An episode is one hand. Rewards come when it ends: each seat's chip change in units of
  `minimum_bet` (raw chips with `raw_units=True`, or when `minimum_bet` is 0). Rewards add up to
  minus the chips lost to split remainders (a tied pot is split by weight, rounded down), which
  every agent's `info["chips_lost_to_remainder"]` gives in chips once the hand has ended.
- Observations are `{"observation": float32 vector, "action_mask": int8 vector}`; the vector
  is the native encoder's (`tablesim_rl.OBSERVATION_LAYOUT`) for that agent's seat, and the mask
  is all zeros for every agent but the one to act. Once the hand has ended there is nothing left
  to observe (the table deals its next hand at once): observations are all zeros (shared,
  read-only arrays). Otherwise the arrays handed out are the caller's: later steps never change
  them (the environment writes into an array again only once nothing else refers to it).
- Actions are the discrete indices of `tablesim_rl.Tables` (0 fold, 1 check/call, the
  pot-fraction raises, last all-in). A masked index, a value that is not an int in range, or an
  action for an agent whose hand has ended raises `ValueError` naming it, and nothing changes;
  PettingZoo's wrappers that enforce the call order, bound actions and end the game on an
  illegal move are built in, so `env()` returns the environment unwrapped.
- `reset(seed=s)` deals the same hands for the same `s`; `reset()` after a hand deals the table's
  next hand (drawn from the same seed); `reset()` in the middle of a hand abandons it.
"""

from __future__ import annotations

import operator
from collections.abc import Sequence
from typing import Any

import numpy as np
from gymnasium import spaces
from gymnasium.utils import seeding
from pettingzoo import AECEnv  # type: ignore[import-untyped]

from tablesim_rl._tables import AECTable
from tablesim_rl.gymnasium_env import (
    check_seats,
    chip_unit,
    new_arrays,
    new_seed,
    observation_box,
    starting_stacks,
)
from tablesim_rl.tables import Tables

__all__ = ["env", "raw_env"]


def env(**kwargs: Any) -> "raw_env":
    """The AEC environment; takes the arguments of `raw_env`. Its checks are built in (see the
    module documentation), so no PettingZoo wrapper is applied."""
    return raw_env(**kwargs)


class raw_env(AECTable, AECEnv):  # type: ignore[misc]
    """One table of `num_players` seats, one hand per episode.

    `agent_iter`, `last`, `step` and `reset` run in native code (`AECTable`), which also holds
    PettingZoo's attributes (`agents`, `agent_selection`, `rewards`, `terminations`,
    `truncations`, `infos`); this class supplies the rest and the hooks it calls: `_deal(seed)`
    deals a hand for `reset`, `_refusal(action)` and `_refusal_outside_hand(action)` make the
    errors of a refused action.
    """

    metadata: dict[str, Any] = {
        "render_modes": ["ansi"],
        "name": "tablesim_holdem_v0",
        "is_parallelizable": False,
    }

    def __init__(
        self,
        num_players: int = 2,
        stack: int | Sequence[int] = 200,
        minimum_bet: int = 1,
        *,
        raise_fractions: Sequence[float] = (0.5, 1.0, 2.0),
        fold_when_free: bool = False,
        raw_units: bool = False,
        render_mode: str | None = None,
    ) -> None:
        super().__init__()
        seats = check_seats(num_players)
        if render_mode is not None and render_mode not in self.metadata["render_modes"]:
            raise ValueError(f'render_mode must be None or "ansi", got {render_mode!r}')
        self.render_mode = render_mode
        self._seats = seats
        self._stacks = starting_stacks(stack, seats)
        self._minimum_bet = minimum_bet
        self._options: dict[str, Any] = dict(raise_fractions=tuple(raise_fractions),
                             fold_when_free=fold_when_free, raw_units=raw_units)
        # Built once to validate the arguments and size the spaces; reset(seed=...) replaces it.
        self._tables = Tables(1, seats, self._stacks, minimum_bet, 0, **self._options)
        self._unit = chip_unit(minimum_bet, raw_units)
        self._num_actions = self._tables.masks.shape[1]
        self._obs_size = self._tables.observations.shape[1]
        self.possible_agents = [f"player_{i}" for i in range(seats)]
        self._seat_of = {agent: i for i, agent in enumerate(self.possible_agents)}
        box = observation_box(self._tables, sum(self._stacks), self._unit)
        self.observation_spaces = {
            agent: spaces.Dict({
                "observation": spaces.Box(box.low, box.high, dtype=np.float32),
                "action_mask": spaces.Box(0, 1, (self._num_actions,), dtype=np.int8),
            })
            for agent in self.possible_agents
        }
        self.action_spaces = {
            agent: spaces.Discrete(self._num_actions) for agent in self.possible_agents
        }
        # What an agent observes once its hand has ended: zeros, shared and read-only.
        self._no_observation = np.zeros(self._obs_size, dtype=np.float32)
        self._no_actions = np.zeros(self._num_actions, dtype=np.int8)
        self._no_observation.flags.writeable = False
        self._no_actions.flags.writeable = False
        # The arrays handed out by last() for a decision are the step's own output: each step
        # has the native table copy the next observation and mask into a spare pair, which is
        # the pair handed out two decisions before when nothing else refers to it any more
        # (its reference count says so), else a new pair from _new_arrays. An array the caller
        # still holds, even through a view or a buffer, is never written again.
        self._configure(self._new_arrays, self._no_observation, self._no_actions, self._unit)
        self._np_random: np.random.Generator | None = None
        self.agents: list[str] = []
        self.agent_selection = ""  # no agent before reset

    def _new_arrays(self) -> tuple[np.ndarray, np.ndarray, bytearray]:
        return new_arrays(self._obs_size, self._num_actions, np.int8)

    def _bind(self, tables: Tables) -> None:
        """Row views of the table's arrays (rewritten in place by every step); the native core
        plays its table 0."""
        self._tables = tables
        self._observation_row: np.ndarray = tables.observations[0]
        self._mask_row: np.ndarray = tables.masks[0].view(np.int8)
        self._attach(tables._native)

    def _deal(self, seed: int | None) -> None:
        """Deals the hand reset() starts: the first hand of `seed` (of fresh system entropy on the
        first reset), or, in the middle of a hand, a new hand from the same generator."""
        if seed is not None or self._np_random is None:
            self._np_random, _ = seeding.np_random(seed)
            tables = Tables(1, self._seats, self._stacks, self._minimum_bet,
                            new_seed(self._np_random), **self._options)
            tables.reset()
            self._bind(tables)
        else:
            self._tables.start_hand(0, self._stacks, new_seed(self._np_random))

    def observation_space(self, agent: str) -> spaces.Dict:
        return self.observation_spaces[agent]

    def action_space(self, agent: str) -> spaces.Discrete:
        return self.action_spaces[agent]

    def observe(self, agent: str) -> dict[str, np.ndarray]:
        over = self._over
        if agent == self.agent_selection and not over:
            return {"observation": self._observation_row.copy(),
                    "action_mask": self._mask_row.copy()}
        seat = self._seat_of.get(agent)
        if seat is None:
            raise ValueError(f"unknown agent {agent!r}; agents are {self.possible_agents}")
        if not self._dealt:
            raise RuntimeError("call reset() before observe()")
        if over:
            return {"observation": self._no_observation, "action_mask": self._no_actions}
        return {"observation": self._tables.observe(0, seat),
                "action_mask": np.zeros(self._num_actions, dtype=np.int8)}

    def _refusal(self, action: Any) -> ValueError:
        agent = self.agent_selection
        try:
            operator.index(action)
        except TypeError:
            return ValueError(
                f"action for {agent} must be an int in [0, {self._num_actions}), got {action!r}"
            )
        return ValueError(
            f"action {action!r} is not legal for {agent} now (mask "
            f"{self._tables.masks[0].astype(int).tolist()})"
        )

    def _refusal_outside_hand(self, action: Any) -> Exception:
        if not self._dealt:
            return RuntimeError("call reset() before step()")
        if not self.agents:
            return RuntimeError("the hand is over and every agent has left: call reset()")
        return ValueError(
            f"the hand is over: the only action for {self.agent_selection} is None, got {action!r}"
        )

    def render(self) -> str | None:
        if self.render_mode != "ansi":
            return None
        if not self._dealt:
            return "not reset"
        if self._over:
            return "hand over: " + ", ".join(
                f"{agent} {reward:+g}" for agent, reward in self._hand_rewards.items())
        tables = self._tables
        texts = [tables.action_text(0, int(i)) for i in np.flatnonzero(tables.masks[0])]
        return f"{self.agent_selection} to act: " + ", ".join(texts)

    def close(self) -> None:
        pass
