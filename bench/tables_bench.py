"""Actions per second of tablesim_rl.Tables: random legal discrete actions drawn with numpy from
the mask, observation and mask written every step.

    python bench/tables_bench.py [--tables 512] [--seats 6] [--steps 600] [--runs 5]
                                 [--draw lookup|argmax] [--peers]

Prints, per thread count, the median over runs of actions/s for the whole loop (draw + step), of
the step alone (the time inside Tables.step), and of the loop per second of processor time used
by the process (all its threads): on a machine shared with other work, wall-clock figures drop with
the load while the processor-time figure mostly does not. The load average is printed with them.
The draw (`--draw lookup`, the default) is uniform over each table's legal actions: a lookup
table indexed by the mask row and a uniform integer (see MaskDraw); `--draw argmax` is the plain
one (float32 uniforms times the mask, argmax per table), about twice as slow.

With --peers, the same loop runs in the same process on the environment a user would otherwise
batch: RLCard's no-limit hold'em env (6 players, one env stepped with an action drawn with numpy
from its legal actions; a batch of such envs costs the same per action), when it is installed.
"""

from __future__ import annotations

import argparse
import math
import os
import statistics
import time

# numpy's BLAS threads would only compete with the tables' own threads for the cores.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

from tablesim_rl import Tables  # noqa: E402


class MaskDraw:
    """Uniform random legal actions from a batch of masks, a few numpy calls per step.

    Each mask row (at most 8 actions) is read as a number `key`; a table made once maps
    (key, r) to the (r mod c)-th legal action of that row, where c is its count of legal actions
    and r is uniform in [0, L) for L = lcm(1 .. num_actions). As c divides L, every legal action
    is drawn with probability exactly 1/c. One uint8-by-uint16 matrix product gives key * L, the
    r are drawn in blocks of `block` steps (numpy's unbiased bounded integers), which only
    spreads the cost of the call, and one `take` reads the table.
    """

    def __init__(self, num_tables: int, num_actions: int, rng: np.random.Generator,
                 block: int = 256) -> None:
        if num_actions > 8:
            raise ValueError(f"MaskDraw handles at most 8 actions, got {num_actions}")
        self.rng = rng
        self.block = block
        self.span = math.lcm(*range(1, num_actions + 1))  # 840 for 8 actions: 255 * 840 < 2^18
        self.dtype = np.uint16 if (1 << num_actions) * self.span <= 1 << 16 else np.uint32
        self.weights = ((1 << np.arange(num_actions)) * self.span).astype(self.dtype)
        lookup = np.zeros((1 << num_actions, self.span), dtype=np.int64)
        for key in range(1, 1 << num_actions):
            legal = [i for i in range(num_actions) if key >> i & 1]
            lookup[key] = [legal[r % len(legal)] for r in range(self.span)]
        self.take = lookup.ravel().take
        self.rolls = np.empty((0, num_tables), dtype=self.dtype)
        self.used = 0

    def __call__(self, masks: np.ndarray, out: np.ndarray) -> None:
        if self.used == len(self.rolls):
            self.rolls = self.rng.integers(0, self.span, size=(self.block, masks.shape[0]),
                                           dtype=self.dtype)
            self.used = 0
        index = masks.view(np.uint8) @ self.weights
        np.add(index, self.rolls[self.used], out=index)
        self.used += 1
        self.take(index, out=out)


class ArgmaxDraw:
    """The plain vectorised draw: float32 uniforms times the mask, argmax per row (uniform over
    the legal actions as ties have probability about 2^-24)."""

    def __init__(self, num_tables: int, num_actions: int, rng: np.random.Generator) -> None:
        self.rng = rng
        self.uniform = np.empty((num_tables, num_actions), dtype=np.float32)

    def __call__(self, masks: np.ndarray, out: np.ndarray) -> None:
        self.rng.random(dtype=np.float32, out=self.uniform)
        np.multiply(self.uniform, masks, out=self.uniform)
        np.argmax(self.uniform, axis=1, out=out)


DRAWS = {"lookup": MaskDraw, "argmax": ArgmaxDraw}


def run_once(tables: Tables, steps: int, rng: np.random.Generator,
             draw_kind: str = "lookup") -> tuple[float, float, float, float]:
    """(actions/s of the loop, actions/s of step alone, hands per action, actions per second of
    processor time)."""
    draw = DRAWS[draw_kind](tables.num_tables, tables.num_actions, rng)
    actions = np.empty(tables.num_tables, dtype=np.int64)
    in_step = 0.0
    hands = 0
    cpu = time.process_time()
    start = time.perf_counter()
    for _ in range(steps):
        draw(tables.masks, actions)
        t0 = time.perf_counter()
        tables.step(actions)
        in_step += time.perf_counter() - t0
        hands += int(np.count_nonzero(tables.dones))
    total = time.perf_counter() - start
    cpu = time.process_time() - cpu
    count = steps * tables.num_tables
    return count / total, count / in_step, hands / count, count / cpu


def rlcard_once(seats: int, actions: int, rng: np.random.Generator) -> tuple[float, float]:
    """(actions/s, actions per processor-second) of RLCard's no-limit env."""
    import rlcard

    env = rlcard.make("no-limit-holdem", config={"game_num_players": seats, "seed": 0})
    state, _ = env.reset()
    cpu = time.process_time()
    start = time.perf_counter()
    for _ in range(actions):
        legal = list(state["legal_actions"])
        state, _ = env.step(legal[rng.integers(len(legal))])
        if env.is_over():
            state, _ = env.reset()
    return actions / (time.perf_counter() - start), actions / (time.process_time() - cpu)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tables", type=int, default=512)
    parser.add_argument("--seats", type=int, default=6)
    parser.add_argument("--steps", type=int, default=600)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, nargs="*", default=[1, 2])
    parser.add_argument("--draw", choices=sorted(DRAWS), default="lookup")
    parser.add_argument("--peers", action="store_true")
    args = parser.parse_args()

    print(f"{args.tables} tables, {args.seats} seats, {args.steps} steps per run, "
          f"median of {args.runs} runs, {args.draw} draw; load average {os.getloadavg()[0]:.2f}, "
          f"{os.cpu_count()} CPUs")
    results = {}
    for threads in args.threads:
        tables = Tables(args.tables, args.seats, threads=threads, seed=1)
        run_once(tables, 20, np.random.default_rng(0), args.draw)  # warm up
        results[threads] = [run_once(tables, args.steps, np.random.default_rng(run), args.draw)
                            for run in range(args.runs)]
    for threads, runs in results.items():
        loop = statistics.median(r[0] for r in runs)
        step = statistics.median(r[1] for r in runs)
        per_hand = 1 / statistics.median(r[2] for r in runs)
        per_cpu = statistics.median(r[3] for r in runs)
        print(f"threads {threads}: {loop:12,.0f} actions/s (loop)  {step:12,.0f} (step alone)  "
              f"{per_cpu:12,.0f} per processor-second  {per_hand:.1f} actions/hand  runs: "
              + ", ".join(f"{r[0]:,.0f}" for r in runs))
    if args.peers:
        try:
            runs = [rlcard_once(args.seats, 20000, np.random.default_rng(run))
                    for run in range(args.runs)]
        except ImportError:
            print("RLCard env: not installed")
        else:
            wall = statistics.median(r[0] for r in runs)
            per_cpu = statistics.median(r[1] for r in runs)
            print(f"RLCard env: {wall:12,.0f} actions/s (loop)  {per_cpu:12,.0f} per "
                  f"processor-second")
            for threads, mine in results.items():
                print(f"  Tables with {threads} thread(s) / RLCard env: "
                      f"{statistics.median(r[0] for r in mine) / wall:.0f}x (wall), "
                      f"{statistics.median(r[3] for r in mine) / per_cpu:.0f}x (processor time)")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
