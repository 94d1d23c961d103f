#!/usr/bin/env bash
# The main job: installs tablesim into .venv (as scripts/test.sh does) and plays a few seeded
# hands between random agents, printing each hand: hole cards, board, every round's actions and
# the payouts. Extra arguments go to examples/play_hands.py (for example --hands 10 --seats 9).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_tablesim "" "${VENV:-.venv}" "" >&2
"$venv/bin/python" examples/play_hands.py --hands 3 --seed 7 --verbose "$@"
