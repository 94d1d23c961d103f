"""Trains a small poker agent with numpy alone on tablesim_rl.HoldemVectorEnv.

The agent is a linear softmax policy over the discrete actions (fold, check/call, raises of half,
one and two pots, all-in), reading the native observation vector, trained with REINFORCE: every
decision of a hand is pushed towards the chips that hand won or lost, against a running baseline.
It plays heads-up against a fixed opponent that calls 70% of the time, makes the smallest raise
15% of the time and folds the rest (checks when there is nothing to call). Its seat changes
every hand. The learning curve (chips won per hand, in minimum bets, over the hands played) is
written to a PNG with matplotlib.

    pip install "tablesim[rl]" matplotlib
    python examples/train_selfplay.py                      # about a minute on two cores
    python examples/train_selfplay.py --hands 2000000 --tables 512 --threads 2

Everything is seeded: the same arguments give the same curve.
"""

from __future__ import annotations

import argparse
import time
from pathlib import Path

import numpy as np

from tablesim_rl import HoldemVectorEnv

kUntrainedPoints = 4  # reports played before the first update


def loose_opponent(observations, masks, rng):
    """Calls 70%, smallest raise 15% (a call when no raise is legal), folds 15% (a check when
    there is nothing to call)."""
    roll = rng.random(len(masks))
    actions = np.ones(len(masks), dtype=np.int64)
    fold = (roll < 0.15) & masks[:, 0]
    raise_ = (roll >= 0.15) & (roll < 0.30) & masks[:, 2]
    actions[fold] = 0
    actions[raise_] = 2
    return actions


class LinearSoftmax:
    """pi(a | x) = softmax(x W + b) over the legal actions."""

    def __init__(self, size: int, actions: int, rng: np.random.Generator) -> None:
        self.weights = np.zeros((size, actions))
        self.bias = np.zeros(actions)
        self.rng = rng

    def probabilities(self, x: np.ndarray, masks: np.ndarray) -> np.ndarray:
        logits = x @ self.weights + self.bias
        logits = np.where(masks, logits, -np.inf)
        logits -= logits.max(axis=1, keepdims=True)
        p = np.exp(logits)
        return p / p.sum(axis=1, keepdims=True)

    def sample(self, x: np.ndarray, masks: np.ndarray) -> np.ndarray:
        p = self.probabilities(x, masks)
        u = self.rng.random((len(p), 1))
        return np.minimum((p.cumsum(axis=1) < u).sum(axis=1), p.shape[1] - 1)

    def update(self, x, masks, actions, advantages, learning_rate):
        """One REINFORCE step: grad log pi(a|x) = (onehot(a) - pi) x."""
        p = self.probabilities(x, masks)
        p[np.arange(len(actions)), actions] -= 1.0
        g = -p * advantages[:, None] / len(actions)
        self.weights += learning_rate * x.T @ g
        self.bias += learning_rate * g.sum(axis=0)


def feature_scale(env: HoldemVectorEnv, steps: int, rng: np.random.Generator) -> np.ndarray:
    """Divides every observation field by the largest value it took in a few random hands, so
    that chip figures (up to hundreds of minimum bets) and one-hot cards weigh alike."""
    observations, info = env.reset(seed=0)
    largest = np.ones(observations.shape[1])
    for _ in range(steps):
        largest = np.maximum(largest, observations.max(axis=0))
        actions = loose_opponent(observations, info["action_mask"], rng)
        observations, _, _, _, info = env.step(actions)
    return 1.0 / largest


def train(args) -> tuple[np.ndarray, np.ndarray]:
    rng = np.random.default_rng(args.seed)
    env = HoldemVectorEnv(args.tables, seats=2, stack=args.stack, minimum_bet=1,
                          threads=args.threads, opponents=loose_opponent,
                          illegal_action="raise")
    scale = feature_scale(env, 200, rng)
    policy = LinearSoftmax(env.single_observation_space.shape[0], env.single_action_space.n, rng)

    observations, info = env.reset(seed=args.seed)
    masks = info["action_mask"]
    baseline = 0.0
    hands, chips = 0, 0.0
    curve_hands, curve_chips = [], []
    window_hands, window_chips = 0, 0.0
    started = time.perf_counter()
    while hands < args.hands:
        # One batch of decisions; each decision's return is the result of its hand, known once
        # the hand ends (decisions of hands still running at the end of the batch are dropped:
        # the later decisions of those hands are still used when their hands end).
        xs, ms, acts, returns = [], [], [], []
        open_steps = [[] for _ in range(args.tables)]
        for _ in range(args.batch_steps):
            x = observations * scale
            actions = policy.sample(x, masks)
            step = len(xs)
            xs.append(x)
            ms.append(masks)
            acts.append(actions)
            returns.append(np.full(args.tables, np.nan))
            for table in range(args.tables):
                open_steps[table].append(step)
            observations, rewards, terminated, truncated, info = env.step(actions)
            masks = info["action_mask"]
            for table in np.flatnonzero(terminated):
                for s in open_steps[table]:
                    returns[s][table] = rewards[table]
                open_steps[table] = []
            ended = int(info["hands_ended"].sum())
            hands += ended
            chips += float(rewards.sum())
            window_hands += ended
            window_chips += float(rewards.sum())
        x = np.concatenate(xs)
        m = np.concatenate(ms)
        a = np.concatenate(acts)
        g = np.concatenate(returns)
        done = ~np.isnan(g)
        baseline = 0.99 * baseline + 0.01 * float(g[done].mean()) if done.any() else baseline
        advantages = g[done] - baseline
        advantages /= advantages.std() + 1e-8
        # The first reports measure the untrained policy (uniform over the legal actions).
        if len(curve_hands) >= kUntrainedPoints:
            policy.update(x[done], m[done], a[done], advantages, args.learning_rate)
        if window_hands >= args.report_every:
            curve_hands.append(hands)
            curve_chips.append(window_chips / window_hands)
            print(f"{hands:>10,} hands  {window_chips / window_hands:+.3f} chips/hand  "
                  f"({time.perf_counter() - started:.0f} s)", flush=True)
            window_hands, window_chips = 0, 0.0
    print(f"trained on {hands:,} hands in {time.perf_counter() - started:.0f} s; "
          f"{chips / hands:+.3f} chips/hand overall")
    return np.array(curve_hands), np.array(curve_chips)


def plot(hands: np.ndarray, chips: np.ndarray, path: Path, args) -> None:
    try:
        import matplotlib
    except ImportError:
        print("matplotlib is not installed: no picture (pip install matplotlib)")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(8, 4.2))
    per_point = int(np.diff(hands).mean()) if len(hands) > 1 else 0
    ax.plot(hands, chips, color="#1f77b4", linewidth=1, alpha=0.35,
            label=f"every {per_point:,} hands")
    k = max(1, len(chips) // 12)
    smooth = np.convolve(chips, np.ones(k) / k, mode="valid")
    ax.plot(hands[k - 1:], smooth, color="#1f77b4", linewidth=2.2,
            label=f"moving average of {k} points")
    ax.axhline(chips[:kUntrainedPoints].mean(), color="#d62728", linewidth=1.2, linestyle="--",
               label=f"untrained (uniform over legal actions; first {kUntrainedPoints} points)")
    ax.axhline(0.0, color="grey", linewidth=0.8)
    ax.set_xlabel("hands played")
    ax.set_ylabel("chips won per hand (minimum bets)")
    ax.set_title("Linear softmax policy, REINFORCE, heads-up against a loose opponent\n"
                 f"tablesim_rl.HoldemVectorEnv, {args.tables} tables, stacks of {args.stack}")
    ax.grid(alpha=0.3)
    ax.legend(loc="lower right")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    print(f"wrote {path}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hands", type=int, default=600_000, help="hands to train on")
    parser.add_argument("--tables", type=int, default=256, help="tables stepped together")
    parser.add_argument("--threads", type=int, default=1, help="native worker threads")
    parser.add_argument("--stack", type=int, default=100, help="chips per seat, every hand")
    parser.add_argument("--batch-steps", type=int, default=16, help="steps per update")
    parser.add_argument("--learning-rate", type=float, default=0.1)
    parser.add_argument("--report-every", type=int, default=5_000, help="hands per point")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--png", type=Path,
                        default=Path(__file__).resolve().parent / "train_selfplay.png")
    args = parser.parse_args()
    hands, chips = train(args)
    plot(hands, chips, args.png, args)


if __name__ == "__main__":
    main()
