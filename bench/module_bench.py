"""Throughput of the tablesim module as a Python caller sees it.

Two loops, at 2, 6 and 9 seats, each the median of 5 runs:
  agent:   at every action get_environment(), read the seat to act (its balances and hand), the
           table cards, the pot and the bet level, then advance() with a random action;
  advance: advance("CALL") until the hand is finished, reading nothing.

    python bench/module_bench.py [--hands N] [--runs R]
"""

from __future__ import annotations

import argparse
import random
import statistics
import time

from tablesim import PyPokerGame, PyPokerPlayerInfo

SEAT_COUNTS = (2, 6, 9)
BALANCE = 1_000
MINIMUM_BET = 10


def agent_loop(seat_count: int, hands: int, seed: int) -> int:
    """Plays `hands` hands with a random agent; returns the number of actions."""
    rng = random.Random(seed)
    roll = rng.random
    players = [PyPokerPlayerInfo(f"seat-{i}", BALANCE) for i in range(seat_count)]
    actions = 0
    for hand in range(hands):
        game = PyPokerGame(players, MINIMUM_BET, seed + hand)
        get_environment = game.get_environment
        advance = game.advance
        is_finished = game.is_finished
        while not is_finished():
            env = get_environment()
            player = env.current_player
            player.remaining_balance
            player.committed_balance
            player.hand
            env.table_cards
            env.pot
            env.expected_bet
            r = roll()
            advance("FOLD" if r < 0.08 else "CALL" if r < 0.85 else "RAISE 20")
            actions += 1
    return actions


def advance_loop(seat_count: int, hands: int, seed: int) -> int:
    """Plays `hands` hands in which every seat calls; returns the number of actions."""
    players = [PyPokerPlayerInfo(f"seat-{i}", BALANCE) for i in range(seat_count)]
    actions = 0
    for hand in range(hands):
        game = PyPokerGame(players, MINIMUM_BET, seed + hand)
        advance = game.advance
        is_finished = game.is_finished
        while not is_finished():
            advance("CALL")
            actions += 1
    return actions


def measure(loop, seat_count: int, hands: int, runs: int) -> tuple[float, float]:
    """Median hands/s and actions/s over `runs` runs."""
    hand_rates, action_rates = [], []
    for run in range(runs):
        start = time.perf_counter()
        actions = loop(seat_count, hands, seed=1_000 * run)
        elapsed = time.perf_counter() - start
        hand_rates.append(hands / elapsed)
        action_rates.append(actions / elapsed)
    return statistics.median(hand_rates), statistics.median(action_rates)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hands", type=int, default=20_000, help="hands per run")
    parser.add_argument("--runs", type=int, default=5, help="runs per figure (median)")
    args = parser.parse_args()
    print(f"{'loop':<8} {'seats':>5} {'hands/s':>12} {'actions/s':>12}")
    for name, loop in (("agent", agent_loop), ("advance", advance_loop)):
        for seat_count in SEAT_COUNTS:
            hands_per_s, actions_per_s = measure(loop, seat_count, args.hands, args.runs)
            print(f"{name:<8} {seat_count:>5} {hands_per_s:>12,.0f} {actions_per_s:>12,.0f}")


if __name__ == "__main__":
    main()
