#!/usr/bin/env bash
# Installs tablesim with its test extras into .venv-VERSION, made from that Python minor version,
# and runs the Python test suite against it.
#
#   bash scripts/test-python.sh 3.12 [pytest arguments...]
#
# The interpreter is found as scripts/common.sh's find_python does; PYTHON may name it, and is
# used only if it is that version.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

version=${1:-}
if ! [[ "$version" =~ ^3\.[0-9]+$ ]]; then
  echo "usage: bash scripts/test-python.sh VERSION [pytest arguments...]" >&2
  echo "  VERSION: a Python minor version such as 3.12 or 3.13" >&2
  exit 2
fi
shift

# A build directory per version keeps rebuilds incremental.
install_tablesim "$version" ".venv-$version" "[test]" -Cbuild-dir="build-python-$version"

echo "== Python tests on Python $version"
cd tests/python && "$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" .
