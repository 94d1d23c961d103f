"""tablesim_rl: tablesim for agent training.

Legal actions, a discrete action set, a fixed-size observation encoded in C++, and ``Tables``, a
native batch of tables stepped without the interpreter lock. The PettingZoo and Gymnasium
environments, sessions and hand records build on these.

Names are imported on first use, so ``import tablesim_rl`` needs none of the optional
dependencies (numpy, gymnasium, pettingzoo: ``pip install "tablesim[rl]"``).
"""

from __future__ import annotations

import importlib
from typing import Any

_EXPORTS = {
    "legal_actions": "tables",
    "LegalActions": "tables",
    "ActionSet": "tables",
    "Tables": "tables",
    "OBSERVATION_LAYOUT": "tables",
    "observation_layout": "tables",
    "observation_size": "tables",
    "hand_seed": "tables",
    "env": "pettingzoo_env",
    "raw_env": "pettingzoo_env",
    "HoldemEnv": "gymnasium_env",
    "HoldemVectorEnv": "gymnasium_env",
    "Session": "session",
    "HandRecord": "records",
    "replay": "records",
    "to_phh": "records",
    "from_phh": "records",
    "write_records": "records",
    "read_records": "records",
}

__all__ = sorted(_EXPORTS)


def __getattr__(name: str) -> Any:
    module = _EXPORTS.get(name)
    if module is None:
        raise AttributeError(f"module 'tablesim_rl' has no attribute {name!r}")
    value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))
