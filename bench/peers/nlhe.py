"""Actions per second of tablesim_nlhe against PokerKit, both playing standard no-limit hold'em.

The workload and the harness are run.py's (same agent, seats, stacks, blinds, policy, audit,
calibration, interleaved runs and medians; see engines.py); the ratio is tablesim_nlhe's median
over PokerKit's, both from this run. Writes results/nlhe.json beside this file and prints a
Markdown table.

    bench/peers/.venv/bin/python bench/peers/nlhe.py [--seconds 1.0] [--runs 5] [--seats 6 2]
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import engines  # noqa: E402
from run import audit, calibrate, guarded, machine  # noqa: E402

NLHE = "tablesim_nlhe"
POKERKIT = "PokerKit"
TARGET_RATIO = 100.0
TARGET_ACTIONS_PER_S = 1_000_000  # at 6 seats


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.0, help="target seconds per run")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per figure (median)")
    parser.add_argument("--seats", type=int, nargs="+", default=[6, 2])
    parser.add_argument("--audit-hands", type=int, default=200, help="audited hands per engine")
    args = parser.parse_args()

    info = machine()
    print(f"{info['date']}  {info['cpu']} ({info['cores']} cores)  Python {info['python']}")
    loops = {NLHE: engines.load_tablesim_nlhe(), POKERKIT: engines.load_pokerkit()}

    for label, play in loops.items():
        for seats in args.seats:
            a = audit(label, play, seats, args.audit_hands)
            print(f"  audit {label:14} {seats} seats: {a['hands']} hands, "
                  f"{a['actions_per_hand']:.2f} actions/hand, record mismatches "
                  f"{a['action_count_mismatches']}, chips conserved in "
                  f"{a['chips_conserved_hands']}/{a['hands']}")

    plan = {(label, s): calibrate(play, s, args.seconds) for label, play in loops.items()
            for s in args.seats}
    samples: dict = {key: [] for key in plan}
    labels = list(loops)
    for run in range(args.runs):
        order = labels[run % 2:] + labels[: run % 2]
        for seats in args.seats:
            for label in order:
                hands = plan[(label, seats)]
                start = time.perf_counter()
                actions = guarded(max(120, 30 * args.seconds), loops[label], seats, hands,
                                  1_000 * (run + 1))
                samples[(label, seats)].append((time.perf_counter() - start, hands, actions))
        print(f"  run {run + 1}/{args.runs} done", file=sys.stderr)

    results: dict = {}
    for (label, seats), runs in samples.items():
        rates = [a / t for t, _, a in runs]
        results.setdefault(label, {})[str(seats)] = {
            "actions_per_s": statistics.median(rates),
            "hands_per_s": statistics.median([h / t for t, h, _ in runs]),
            "actions_per_hand": sum(a for _, _, a in runs) / sum(h for _, h, _ in runs),
            "actions_per_s_runs": rates,
        }
    print("\n| engine | seats | actions/hand | hands/s | actions/s | tablesim_nlhe's ratio "
          "| per-run ratios |\n| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
    for label in labels:
        for seats in args.seats:
            f = results[label][str(seats)]
            base = results[NLHE][str(seats)]
            per_run = [b / p for b, p in zip(base["actions_per_s_runs"], f["actions_per_s_runs"])]
            f["ratio"] = base["actions_per_s"] / f["actions_per_s"]
            ratio = "" if label == NLHE else f"{f['ratio']:.1f}x"
            spread = "" if label == NLHE else f"{min(per_run):.1f}–{max(per_run):.1f}"
            print(f"| {label} | {seats} | {f['actions_per_hand']:.1f} | {f['hands_per_s']:,.0f} "
                  f"| {f['actions_per_s']:,.0f} | {ratio} | {spread} |")
    if "6" in results[NLHE]:
        six = results[NLHE]["6"]["actions_per_s"]
        print(f"\ntablesim_nlhe at 6 seats: {six:,.0f} actions/s (target "
              f"{TARGET_ACTIONS_PER_S:,}); {results[POKERKIT]['6']['ratio']:.1f}x PokerKit "
              f"(target {TARGET_RATIO:.0f}x)")
    info["load_average_at_end"] = os.getloadavg()
    out = HERE / "results"
    out.mkdir(exist_ok=True)
    (out / "nlhe.json").write_text(json.dumps({"machine": info, "results": results}, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
