#!/usr/bin/env bash
# The main job: installs tablesim into .venv (as scripts/test.sh does) and plays a few seeded
# hands between random agents, printing each hand: hole cards, board, every round's actions and
# the payouts. Extra arguments go to examples/play_hands.py (for example --hands 10 --seats 9).
# The module is built again only when the sources changed since it was installed into .venv (or
# when .venv was made from another interpreter than PYTHON, or the search, picks).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_tablesim_if_changed "" "${VENV:-.venv}" "" >&2
"$venv/bin/python" examples/play_hands.py --hands 3 --seed 7 --verbose "$@"
