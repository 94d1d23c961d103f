"""The Ray self-play example gives the totals of a single-process run, and its per-block PHH
output holds exactly the hands it counted."""

import importlib.util
import os
import sys
from pathlib import Path

import pytest

ray = pytest.importorskip(
    "ray", reason="Ray is not installed for this interpreter (pip install 'tablesim[cluster]')")
pytest.importorskip("numpy")

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("ray_selfplay", EXAMPLES / "ray_selfplay.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules["ray_selfplay"] = module
    spec.loader.exec_module(module)
    yield module
    del sys.modules["ray_selfplay"]


def test_two_workers_give_the_single_process_totals(example, tmp_path, monkeypatch):
    table = dict(seats=4, stack=60, minimum_bet=2)
    local = example.run_local(11, 6, 150, **table)
    assert local.hands == 900 and local.unpaid >= 0

    # The workers import the example (and tablesim_rl, for the PHH output) by name.
    paths = [str(EXAMPLES)] + [p for p in sys.path if p]
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(paths))
    write_phh = importlib.util.find_spec("tomli_w") is not None
    phh_dir = str(tmp_path / "hands") if write_phh else None
    ray.init(num_cpus=2, include_dashboard=False, log_to_driver=False)
    try:
        remote = example.run_ray(11, 6, 150, phh_dir=phh_dir, **table)
    finally:
        ray.shutdown()
    assert remote == local

    if write_phh:
        from tablesim_rl.records import read_records

        records = list(read_records(phh_dir))
        assert len(records) == local.hands
        assert sum(len(r.actions) for r in records) == local.actions
        net = [sum(r.finishing_stacks[s] - r.starting_stacks[s] for r in records)
               for s in range(4)]
        assert net == local.net
