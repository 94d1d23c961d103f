"""The README's Python code blocks run as they stand, so that they cannot drift from the module.

Convention for README authors: every block fenced as ```python is run, alone, in a fresh
namespace, from the repository root; keep such blocks complete, deterministic and fast (well
under a second). A block that imports a module which is not installed (numpy, gymnasium,
pettingzoo, ray, ... are optional extras) is skipped, not failed: the test reads the block's
imports before running it. A block that imports tablesim_rl needs its `rl` extra (numpy, gymnasium,
pettingzoo, tomli-w), whose modules it imports only indirectly. Show fragments that cannot run on their own under another fence
(```text, or ```pycon for an interactive session).
"""

from __future__ import annotations

import ast
import importlib.util
import os
import re
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"
FENCE = re.compile(r"^```python[ \t]*\n(.*?)^```[ \t]*$", re.DOTALL | re.MULTILINE)


def _blocks() -> list[pytest.param]:
    text = README.read_text(encoding="utf-8")
    blocks = []
    for match in FENCE.finditer(text):
        line = text.count("\n", 0, match.start(1)) + 1
        blocks.append(pytest.param(match.group(1), line, id=f"README.md:{line}"))
    return blocks


# Modules a block uses through another one: the packages of tablesim_rl's `rl` extra.
INDIRECT = {"tablesim_rl": ("numpy", "gymnasium", "pettingzoo", "tomli_w")}


def _missing_imports(tree: ast.Module) -> list[str]:
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names.update(alias.name.split(".")[0] for alias in node.names)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            names.add(node.module.split(".")[0])
    for name in list(names):
        names.update(INDIRECT.get(name, ()))
    return sorted(name for name in names if importlib.util.find_spec(name) is None)


def test_the_readme_has_python_blocks():
    assert _blocks(), "no ```python block found in README.md"


@pytest.mark.parametrize("code, line", _blocks())
def test_readme_block_runs(code, line, monkeypatch, capsys):
    tree = ast.parse(code, filename=f"README.md:{line}")
    missing = _missing_imports(tree)
    if missing:
        pytest.skip(f"needs {', '.join(missing)}")
    monkeypatch.chdir(README.parent)
    namespace: dict = {"__name__": "__readme__"}
    exec(compile(tree, f"README.md:{line}", "exec"), namespace)  # noqa: S102 - the README's own code
    if "next_players" in namespace:
        _check_next_hand(namespace)


def _check_next_hand(namespace: dict) -> None:
    """The block that carries balances to the next hand keeps the seat order and drops the
    seats left with nothing."""
    winners, folded = namespace["game"].get_players()
    final = {s.player_id: s.remaining_balance for s in winners}
    final.update({s.player_id: s.balance for s in folded})
    expected = [
        (p.player_id, final[p.player_id]) for p in namespace["players"] if final[p.player_id] > 0
    ]
    assert [(p.player_id, p.balance) for p in namespace["next_players"]] == expected
