"""Hands and actions per second of tablesim against the engines a user would pick instead.

Every engine plays the same workload in this one process and interpreter (see engines.py):
fresh hands of 6 and of 2 seats, 200 chips each, blinds 1 and 2, an agent that reads the state
and acts by a seeded policy (15% fold, 15% minimum raise, otherwise call or check). The floor is
the tablesim loop against a pure-Python stand-in whose methods return prebuilt objects.

Steps: load every engine (an engine that does not import is reported with its error), audit each
one (hands finish, the agent's action count matches the engine's own record, chips add up),
calibrate the hands per run to about --seconds, then --runs timed runs, interleaved (run 1 of
every engine, then run 2, ...) so that drift on a shared machine hits all engines alike. Figures
are medians; a ratio is tablesim's median over the engine's median, both from this run.

Writes results/results.json and results/actions_per_second.png beside this file and prints a
Markdown table.

    bench/peers/.venv/bin/python bench/peers/run.py [--seconds 1.0] [--runs 5] [--seats 6 2]
"""

from __future__ import annotations

import argparse
import datetime
import importlib.metadata
import json
import os
import platform
import signal
import statistics
import subprocess
import sys
import time
import traceback
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import engines  # noqa: E402

TABLESIM = "tablesim"
FLOOR = "floor (pure-Python stand-in)"
# tablesim_rl's environments against the environments a trainer would use instead, each pair
# driven by the same loop and policy in the same run (reported, never enforced).
ENVIRONMENT_TARGETS = [
    ("tablesim_rl env() (AEC)", "PettingZoo NL v6 (AEC)", 20.0),
    ("tablesim_rl env() (AEC)", "RLCard env", 20.0),
    ("tablesim_rl HoldemEnv", "PettingZoo NL v6 (AEC)", 20.0),
    ("tablesim_rl HoldemEnv", "RLCard env", 20.0),
    # what the AEC loop alone allows: the environment's share of each decision
    ("tablesim_rl env() (AEC)", "floor (no-op AEC env)", None),
]
# The targets tablesim is measured against (reported, never enforced).
TARGETS = {
    "PokerKit": 100.0,
    "RLCard game": 10.0,
    "RLCard env": 10.0,
    "clubs": 10.0,
    "texasholdem": 10.0,
    "OpenSpiel": 3.0,
}


class Timeout(Exception):
    pass


def _alarm(signum, frame):
    raise Timeout("run took too long (a hand that never finishes?)")


def guarded(seconds: float, fn, *args):
    """Calls fn(*args), raising Timeout after `seconds`."""
    previous = signal.signal(signal.SIGALRM, _alarm)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        return fn(*args)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def short_error(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}".strip()


def install_log_tail(distribution: str) -> str | None:
    log = HERE / "results" / f"install-{distribution}.log"
    if not log.exists():
        return None
    lines = [line for line in log.read_text(errors="replace").splitlines() if line.strip()]
    failed = any("ERROR" in line or "error:" in line for line in lines)
    return "\n".join(lines[-8:]) if failed else None


def machine() -> dict:
    try:
        lscpu = subprocess.run(["lscpu"], capture_output=True, text=True, check=False).stdout
        model = next(
            (line.split(":", 1)[1].strip() for line in lscpu.splitlines() if "Model name" in line),
            platform.processor(),
        )
    except OSError:
        model = platform.processor()
    versions = {}
    for name in ("tablesim", "pokerkit", "rlcard", "open_spiel", "clubs", "texasholdem", "numpy"):
        try:
            versions[name] = importlib.metadata.version(name)
        except importlib.metadata.PackageNotFoundError:
            versions[name] = None
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": model,
        "cores": os.cpu_count(),
        "python": sys.version.split()[0],
        "implementation": platform.python_implementation(),
        "platform": platform.platform(),
        "versions": versions,
        "load_average_at_start": os.getloadavg(),
    }


def load_engines() -> tuple[dict, dict]:
    """Returns ({label: loop}, {label: status})."""
    loops, status = {}, {}
    loops[TABLESIM] = engines.load_tablesim()  # no tablesim, no benchmark: let it raise
    status[TABLESIM] = {"state": "ok"}
    for label, distribution, load in engines.PEERS:
        try:
            loops[label] = load()
            status[label] = {"state": "ok"}
        except Exception as error:  # noqa: BLE001 - any failure is reported, not fatal
            entry = {"state": "does not import", "error": short_error(error)}
            tail = install_log_tail(distribution)
            if tail:
                entry = {"state": "does not install", "error": tail}
            status[label] = entry
            print(f"  {label}: {entry['state']}: {entry['error']}", file=sys.stderr)
    if engines.CLUBS_IMPORT_NOTE and "clubs" in loops:
        status["clubs"] = {
            "state": "ok with a workaround",
            "error": f"`import clubs` fails on Python {sys.version.split()[0]}: "
            f"{engines.CLUBS_IMPORT_NOTE[0]}",
            "workaround": "an `imp` stand-in whose find_module raises ImportError is put in "
            "sys.modules before the import (clubs uses it only to probe for its web viewer)",
        }
    return loops, status


def audit(label: str, play, seats: int, hands: int) -> dict:
    records: list[dict] = []
    guarded(600, play, seats, hands, 424_242, records)
    counted = [r["actions"] for r in records]
    recorded = [r["recorded"] for r in records if r["recorded"] is not None]
    mismatched = sum(
        1 for r in records if r["recorded"] is not None and r["recorded"] != r["actions"]
    )
    return {
        "hands": len(records),
        "all_finished": len(records) == hands,
        "actions_per_hand": statistics.mean(counted) if counted else 0.0,
        "hands_with_zero_actions": sum(1 for c in counted if c == 0),
        "engine_record_checked": len(recorded) == len(records),
        "action_count_mismatches": mismatched,
        "chips_conserved_hands": sum(1 for r in records if r["chips_ok"]),
        "chips_unchecked_hands": sum(1 for r in records if r["chips_ok"] is None),
        "hands_the_engine_crashed_in": sum(1 for r in records if r.get("crashed")),
        "lengths": counted,
    }


def calibrate(play, seats: int, seconds: float) -> int:
    """Hands per run so that one run takes about `seconds`."""
    hands = 4
    while True:
        start = time.perf_counter()
        guarded(max(120, 20 * seconds), play, seats, hands, 99)
        elapsed = time.perf_counter() - start
        if elapsed >= 0.2 or hands >= 1 << 22:
            return max(4, int(hands * seconds / elapsed))
        hands *= 4 if elapsed < 0.05 else 2


def plot(results: dict, seat_counts: list[int], path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels = [label for label in results if any(results[label].get(str(s)) for s in seat_counts)]
    labels.sort(key=lambda l: -max(results[l][str(s)]["actions_per_s"] for s in seat_counts
                                   if results[l].get(str(s))))
    fig, ax = plt.subplots(figsize=(10, 0.9 * len(labels) + 1.6))
    height = 0.8 / len(seat_counts)
    colours = ["#1f77b4", "#ff7f0e", "#2ca02c"]
    for k, seats in enumerate(seat_counts):
        ys, xs = [], []
        for i, label in enumerate(labels):
            figure = results[label].get(str(seats))
            if figure:
                ys.append(i + (k - (len(seat_counts) - 1) / 2) * height)
                xs.append(figure["actions_per_s"])
        bars = ax.barh(ys, xs, height=height, label=f"{seats} seats", color=colours[k % 3])
        for bar, x in zip(bars, xs):
            ax.text(x * 1.08, bar.get_y() + bar.get_height() / 2, f"{x:,.0f}",
                    va="center", fontsize=8)
    ax.set_yticks(range(len(labels)), labels)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlim(right=ax.get_xlim()[1] * 8)
    ax.set_xlabel("agent actions per second (median of runs, log scale; higher is better)")
    ax.set_title("One agent loop, same workload, same interpreter")
    ax.legend(loc="lower right")
    ax.grid(axis="x", which="major", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def markdown(results: dict, status: dict, seat_counts: list[int]) -> str:
    rows = [
        "| engine | seats | actions/hand | hands/s | actions/s | tablesim's ratio (actions/s) "
        "| per-run ratios |",
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: |",
    ]
    for label, by_seats in results.items():
        for seats in seat_counts:
            f = by_seats.get(str(seats))
            if not f:
                continue
            ratio = "" if label == TABLESIM else f"{f['tablesim_ratio']:.1f}x"
            if label == FLOOR:
                ratio = f"{f['tablesim_ratio']:.2f}x (tablesim / floor)"
            low, high = f["tablesim_ratio_per_run"]
            spread = "" if label == TABLESIM else f"{low:.2f}–{high:.2f}"
            rows.append(
                f"| {label} | {seats} | {f['actions_per_hand']:.1f} | {f['hands_per_s']:,.0f} "
                f"| {f['actions_per_s']:,.0f} | {ratio} | {spread} |"
            )
    for label, s in status.items():
        if s["state"] != "ok":
            rows.append(f"\n{label}: {s['state']}: {s['error'].splitlines()[-1]}")
    return "\n".join(rows)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.0, help="target seconds per run")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per figure (median)")
    parser.add_argument("--seats", type=int, nargs="+", default=[6, 2], choices=[2, 6])
    parser.add_argument("--audit-hands", type=int, default=200, help="audited hands per engine")
    parser.add_argument("--only", nargs="*", help="labels of the peers to run (default: all)")
    args = parser.parse_args()

    out = HERE / "results"
    out.mkdir(exist_ok=True)
    info = machine()
    print(f"{info['date']}  {info['cpu']} ({info['cores']} cores)  Python {info['python']}")

    loops, status = load_engines()
    if args.only:
        loops = {k: v for k, v in loops.items() if k == TABLESIM or k in args.only}

    # Audit (untimed). tablesim's hand lengths drive the floor's stand-in.
    audits: dict[str, dict] = {}
    for label, play in list(loops.items()):
        audits[label] = {}
        try:
            for seats in args.seats:
                audits[label][str(seats)] = audit(label, play, seats, args.audit_hands)
        except Exception as error:  # noqa: BLE001
            status[label] = {"state": "fails while playing", "error": short_error(error),
                             "traceback": traceback.format_exc()}
            print(f"  {label}: fails while playing: {short_error(error)}", file=sys.stderr)
            del loops[label]
    lengths = {s: audits[TABLESIM][str(s)]["lengths"] for s in args.seats}
    loops[FLOOR] = engines.make_floor(lengths)
    status[FLOOR] = {"state": "ok"}
    audits[FLOOR] = {str(s): audit(FLOOR, loops[FLOOR], s, args.audit_hands) for s in args.seats}
    for label, by_seats in audits.items():
        for seats, a in by_seats.items():
            a.pop("lengths", None)
            chips = a["chips_conserved_hands"]
            unchecked = a["chips_unchecked_hands"]
            crashed = a["hands_the_engine_crashed_in"]
            note = "" if chips + unchecked == a["hands"] else (
                f"  CHIPS NOT CONSERVED in {a['hands'] - chips - unchecked}")
            if unchecked:
                note += f"  (chips not checked in {unchecked}: not visible to the loop)"
            if crashed:
                note += f" (the engine raised in {crashed} hands' payout)"
            mism = a["action_count_mismatches"]
            record = "engine record: n/a" if not a["engine_record_checked"] else (
                f"engine record matches" if mism == 0 else f"ENGINE RECORD DIFFERS in {mism}")
            print(f"  audit {label:28} {seats} seats: {a['hands']} hands finished, "
                  f"{a['actions_per_hand']:.2f} actions/hand, {record}{note}")

    # Calibration, then interleaved timed runs.
    plan: dict[tuple[str, int], int] = {}
    for label, play in list(loops.items()):
        try:
            for seats in args.seats:
                plan[(label, seats)] = calibrate(play, seats, args.seconds)
        except Exception as error:  # noqa: BLE001
            status[label] = {"state": "fails while playing", "error": short_error(error),
                             "traceback": traceback.format_exc()}
            print(f"  {label}: fails while playing: {short_error(error)}", file=sys.stderr)
            for s in args.seats:
                plan.pop((label, s), None)
            del loops[label]
    samples: dict[tuple[str, int], list[tuple[float, int, int]]] = {key: [] for key in plan}
    labels = list(loops)
    for run in range(args.runs):
        order = labels[run % len(labels):] + labels[: run % len(labels)]
        for seats in args.seats:
            for label in order:
                key = (label, seats)
                if key not in plan:
                    continue
                hands = plan[key]
                try:
                    start = time.perf_counter()
                    actions = guarded(max(120, 30 * args.seconds), loops[label], seats, hands,
                                      1_000 * (run + 1))
                    samples[key].append((time.perf_counter() - start, hands, actions))
                except Exception as error:  # noqa: BLE001
                    status[label] = {"state": "fails while playing", "error": short_error(error)}
                    print(f"  {label}: fails while playing: {short_error(error)}", file=sys.stderr)
                    for s in args.seats:
                        plan.pop((label, s), None)
        print(f"  run {run + 1}/{args.runs} done", file=sys.stderr)

    results: dict[str, dict] = {}
    for (label, seats), runs in samples.items():
        if len(runs) != args.runs:
            continue
        hand_rates = [h / t for t, h, _ in runs]
        action_rates = [a / t for t, _, a in runs]
        results.setdefault(label, {})[str(seats)] = {
            "hands_per_run": plan[(label, seats)],
            "hands_per_s": statistics.median(hand_rates),
            "actions_per_s": statistics.median(action_rates),
            "actions_per_hand": sum(a for _, _, a in runs) / sum(h for _, h, _ in runs),
            "hands_per_s_runs": hand_rates,
            "actions_per_s_runs": action_rates,
        }
    for label, by_seats in results.items():
        for seats, f in by_seats.items():
            base = results[TABLESIM][seats]
            f["tablesim_ratio"] = base["actions_per_s"] / f["actions_per_s"]
            f["tablesim_ratio_hands"] = base["hands_per_s"] / f["hands_per_s"]
            per_run = [b / p for b, p in zip(base["actions_per_s_runs"], f["actions_per_s_runs"])]
            f["tablesim_ratio_per_run"] = [min(per_run), max(per_run)]
            if label in TARGETS:
                f["target_ratio"] = TARGETS[label]
                f["meets_target"] = f["tablesim_ratio"] >= TARGETS[label]

    environment_ratios = []
    for ours, theirs, target in ENVIRONMENT_TARGETS:
        for seats in map(str, args.seats):
            a, b = results.get(ours, {}).get(seats), results.get(theirs, {}).get(seats)
            if not a or not b:
                continue
            per_run = [x / y for x, y in zip(a["actions_per_s_runs"], b["actions_per_s_runs"])]
            environment_ratios.append({
                "ours": ours, "theirs": theirs, "seats": int(seats), "target": target,
                "ratio": a["actions_per_s"] / b["actions_per_s"],
                "per_run": [min(per_run), max(per_run)],
            })

    info["load_average_at_end"] = os.getloadavg()
    document = {
        "machine": info,
        "workload": {
            "seats": args.seats, "stack": engines.STACK, "blinds": [engines.SMALL_BLIND,
                                                                   engines.BIG_BLIND],
            "fold": engines.FOLD_P, "min_raise": engines.RAISE_P - engines.FOLD_P,
            "runs": args.runs, "seconds_per_run": args.seconds,
        },
        "status": status,
        "audit": audits,
        "results": results,
        "environment_ratios": environment_ratios,
    }
    (out / "results.json").write_text(json.dumps(document, indent=2, default=str) + "\n")
    plot(results, args.seats, out / "actions_per_second.png")

    print()
    print(markdown(results, status, args.seats))
    print()
    for label, by_seats in results.items():
        for seats, f in by_seats.items():
            if "target_ratio" in f:
                verdict = "meets" if f["meets_target"] else "MISSES"
                print(f"  {verdict} target: tablesim {f['tablesim_ratio']:.1f}x {label} "
                      f"at {seats} seats (target {f['target_ratio']:.0f}x)")
    if environment_ratios:
        print("\n| environment | against | seats | ratio (actions/s) | per-run ratios | target |")
        print("| --- | --- | ---: | ---: | ---: | ---: |")
        for r in environment_ratios:
            low, high = r["per_run"]
            print(f"| {r['ours']} | {r['theirs']} | {r['seats']} | {r['ratio']:.2f}x "
                  f"| {low:.2f}–{high:.2f} | " + ("" if r["target"] is None else
                  f"{r['target']:.0f}x ({'meets' if r['ratio'] >= r['target'] else 'MISSES'})")
                  + " |")
    print(f"\nwrote {out / 'results.json'} and {out / 'actions_per_second.png'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
