"""Seeded tablesim self-play across a Ray cluster, with totals that do not depend on the workers.

The hands are cut into blocks. Block b deals its hands from the seeds
`numpy.random.SeedSequence(root_seed, spawn_key=(b,)).generate_state(hands, numpy.uint64)`, and
the stand-in policy draws its choices from a generator seeded with the hand's own seed, so a
block's result is a pure function of (root_seed, b, hands, table settings). Every block returns
integer sums (hands, actions, net chips per seat, chips no seat was paid), and integer sums do
not depend on the order in which blocks finish: 1, 2 or 500 workers give the same totals, bit
for bit, as a run in this process.

    python examples/ray_selfplay.py --workers 0 --blocks 4            # no Ray, this process
    python examples/ray_selfplay.py --workers 2 --blocks 40           # local Ray, 2 CPUs
    python examples/ray_selfplay.py --address auto --blocks 10000     # an existing cluster
    python examples/ray_selfplay.py --workers 2 --phh-dir hands/      # and keep every hand

With `--phh-dir`, each block writes its hands as PHH files `block-<b>-<n>.phhs` (a shared
directory on a cluster); `tablesim_rl.read_records` reads them back and `tablesim_rl.replay`
plays any of them again.
"""

from __future__ import annotations

import argparse
import random
import sys
import time
from dataclasses import dataclass, field
from typing import Any

import numpy as np

import tablesim


@dataclass
class Totals:
    """Integer sums over any number of blocks; adding is exact and order-free."""

    hands: int = 0
    actions: int = 0
    net: list[int] = field(default_factory=list)  # chips won (+) or lost (-) per seat
    unpaid: int = 0  # split remainders: chips that tablesim pays to nobody

    def add(self, other: Totals) -> None:
        self.hands += other.hands
        self.actions += other.actions
        self.unpaid += other.unpaid
        if not self.net:
            self.net = [0] * len(other.net)
        self.net = [a + b for a, b in zip(self.net, other.net, strict=True)]


def block_seeds(root_seed: int, block: int, hands: int) -> list[int]:
    """The 64-bit seeds of the hands of one block."""
    sequence = np.random.SeedSequence(root_seed, spawn_key=(block,))
    return [int(s) for s in sequence.generate_state(hands, np.uint64)]


def policy(env: Any, rng: random.Random) -> str:
    """A stand-in for an agent: folds some bets, raises by the minimum now and then."""
    me = env.current_player
    to_call = env.expected_bet - me.committed_balance
    roll = rng.random()
    if to_call and roll < 0.15:
        return "FOLD"
    if roll < 0.25 and to_call + env.minimum_bet <= me.remaining_balance:
        return f"RAISE {env.minimum_bet}"
    return "CALL"


def play_block(root_seed: int, block: int, hands: int, seats: int = 6, stack: int = 200,
               minimum_bet: int = 1, phh_dir: str | None = None) -> Totals:
    """Plays one block of hands; with `phh_dir`, also writes them there as PHH."""
    totals = Totals(net=[0] * seats)
    records = []
    for seed in block_seeds(root_seed, block, hands):
        players = [tablesim.PyPokerPlayerInfo(str(i), stack) for i in range(seats)]
        game = tablesim.PyPokerGame(players, minimum_bet, seed)
        rng = random.Random(seed)
        texts = []
        while not game.is_finished():
            text = policy(game.get_environment(), rng)
            texts.append(text)
            game.advance(text)
        shown, folded = game.get_players()
        for p in shown:
            totals.net[int(p.player_id)] += p.remaining_balance - stack
        for info in folded:
            totals.net[int(info.player_id)] += info.balance - stack
        totals.hands += 1
        totals.actions += len(texts)
        if phh_dir is not None:
            from tablesim_rl.records import HandRecord

            records.append(HandRecord.from_game(game, players, minimum_bet, seed, texts))
    totals.unpaid = -sum(totals.net)
    if phh_dir is not None:
        from tablesim_rl.records import write_records

        write_records(records, phh_dir, prefix=f"block-{block:06d}")
    return totals


def run_local(root_seed: int, blocks: int, hands: int, **table: Any) -> Totals:
    """Every block in this process, one after the other."""
    totals = Totals()
    for block in range(blocks):
        totals.add(play_block(root_seed, block, hands, **table))
    return totals


def run_ray(root_seed: int, blocks: int, hands: int, **table: Any) -> Totals:
    """Every block as a Ray task on the cluster `ray.init` connected to; results are summed as
    they arrive, in whatever order."""
    import ray

    task = ray.remote(num_cpus=1)(play_block)
    pending = [task.remote(root_seed, block, hands, **table) for block in range(blocks)]
    totals = Totals()
    while pending:
        done, pending = ray.wait(pending, num_returns=min(16, len(pending)))
        for result in ray.get(done):
            totals.add(result)
    return totals


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root-seed", type=int, default=2026)
    parser.add_argument("--blocks", type=int, default=8)
    parser.add_argument("--hands", type=int, default=20_000, help="hands per block")
    parser.add_argument("--seats", type=int, default=6)
    parser.add_argument("--stack", type=int, default=200)
    parser.add_argument("--minimum-bet", type=int, default=1)
    parser.add_argument("--workers", type=int, default=2,
                        help="CPUs of a local Ray started here; 0 runs in this process")
    parser.add_argument("--address", default=None,
                        help="connect to an existing cluster instead (for example 'auto')")
    parser.add_argument("--phh-dir", default=None, help="write every hand there as PHH")
    args = parser.parse_args(argv)
    table = dict(seats=args.seats, stack=args.stack, minimum_bet=args.minimum_bet,
                 phh_dir=args.phh_dir)

    if args.address is None and args.workers == 0:
        start = time.perf_counter()
        totals = run_local(args.root_seed, args.blocks, args.hands, **table)
        seconds = time.perf_counter() - start
        where = "this process"
    else:
        import ray

        if args.address is not None:
            ray.init(address=args.address)
        else:
            ray.init(num_cpus=args.workers, include_dashboard=False)
        try:
            where = f"Ray, {int(ray.cluster_resources().get('CPU', 0))} CPUs"
            start = time.perf_counter()  # the cluster is up; time the work alone
            totals = run_ray(args.root_seed, args.blocks, args.hands, **table)
            seconds = time.perf_counter() - start
        finally:
            ray.shutdown()

    print(f"{totals.hands} hands, {totals.actions} actions in {seconds:.2f} s on {where}"
          f" ({totals.hands / seconds:,.0f} hands/s)")
    print("net chips per seat:", totals.net)
    print("chips paid to nobody (split remainders):", totals.unpaid)
    return 0


if __name__ == "__main__":
    sys.exit(main())
