"""PHH hand histories: tablesim_rl's writer and reader beside PokerKit's, on the same hands.

Random standard no-limit hold'em hands (2 to 9 seats, stacks over four orders of magnitude,
blinds and antes varied) are played in tablesim_nlhe and kept as records. Then, per hand:

- write: `to_phh(record)` (which replays the hand to place the streets) against PokerKit's
  `HandHistory.from_game_state(game, state).dumps()` from an already finished PokerKit state;
- read: `from_phh(text)` (parse, then play the hand in tablesim_nlhe) against PokerKit's
  `HandHistory.loads(text)` followed by iterating its states to the end of the hand.

    .venv/bin/python bench/peers/phh_bench.py [--hands 2000] [--runs 3]

Needs tablesim with the rl extra (tomli-w) and pokerkit==0.7.7. Prints the median of the runs.
"""

from __future__ import annotations

import argparse
import random
import statistics
import sys
import time
import warnings
from pathlib import Path

import pokerkit

from tablesim_rl.records import HandRecord, from_phh, to_phh

# The hands of the record tests (tests/python/nlhe_hands.py), so that both measure one workload.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "python"))
from nlhe_hands import random_hand  # noqa: E402


def random_records(count: int, seed: int) -> list[HandRecord]:
    rng = random.Random(seed)
    return [random_hand(rng) for _ in range(count)]


def per_hand(function, items) -> float:
    start = time.perf_counter()
    for item in items:
        function(item)
    return (time.perf_counter() - start) / len(items) * 1e6


def pokerkit_read(text: str):
    state = None
    for state in pokerkit.HandHistory.loads(text):
        pass
    return state


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hands", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    warnings.simplefilter("ignore")  # PokerKit warns when its burn card is a dealt card

    records = random_records(args.hands, 1)
    texts = [to_phh(r) for r in records]
    histories = [pokerkit.HandHistory.loads(t) for t in texts]
    finished = [(h.create_game(), pokerkit_read(t)) for h, t in zip(histories, texts)]

    rows = {
        "write: tablesim_rl to_phh": lambda: per_hand(to_phh, records),
        "write: PokerKit from_game_state + dumps": lambda: per_hand(
            lambda gs: pokerkit.HandHistory.from_game_state(*gs).dumps(), finished),
        "read: tablesim_rl from_phh (parse + play)": lambda: per_hand(from_phh, texts),
        "read: PokerKit loads + iterate (parse + play)": lambda: per_hand(pokerkit_read, texts),
    }
    print(f"{args.hands} hands, median of {args.runs} runs, microseconds per hand")
    for name, measure in rows.items():
        print(f"  {name:48s} {statistics.median(measure() for _ in range(args.runs)):9.1f}")


if __name__ == "__main__":
    main()
