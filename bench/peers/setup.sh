#!/usr/bin/env bash
# Makes bench/peers/.venv with tablesim (built from this repository), the peer engines and
# matplotlib. Needs network access to PyPI. Each peer is installed on its own, so one that does
# not install on this interpreter leaves the others in place; its pip output is kept in
# bench/peers/results/install-<name>.log and run.py reports it.
#
#   bash bench/peers/setup.sh            (PYTHON=/path/to/python3.x overrides the interpreter)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/common.sh
source "$repo/scripts/common.sh"

# Python 3.12 is preferred (the peers ship wheels for it); any Python >= 3.12 otherwise.
py=$(find_python 3.12 2>/dev/null || find_python)
echo "interpreter: $py ($("$py" -c 'import sys; print(sys.version.split()[0])'))"
venv="$here/.venv"
make_venv "$py" "$venv"
pip=("$venv/bin/python" -m pip install --disable-pip-version-check)
logs="$here/results"
mkdir -p "$logs"

echo "installing tablesim from $repo"
"${pip[@]}" -q --force-reinstall --no-deps "$repo"  # rebuilt from the working tree each time
"${pip[@]}" -q matplotlib

# log name : pip requirement
peers=(
  "pokerkit:pokerkit"
  "rlcard:rlcard"
  "open_spiel:open_spiel"
  "clubs:clubs"
  "texasholdem:texasholdem"
  "pettingzoo:pettingzoo"  # also brings gymnasium and numpy, which tablesim_rl's environments need
  "pygame:pygame"  # imported by PettingZoo's hold'em environments
)
for entry in "${peers[@]}"; do
  name=${entry%%:*}
  requirement=${entry#*:}
  log="$logs/install-$name.log"
  if "${pip[@]}" "$requirement" >"$log" 2>&1; then
    echo "installed $requirement"
  else
    echo "FAILED to install $requirement (see $log); run.py reports it" >&2
  fi
done
"$venv/bin/python" -m pip list --disable-pip-version-check --format=freeze >"$logs/pip-freeze.txt"
echo "done: $venv/bin/python $here/run.py"
