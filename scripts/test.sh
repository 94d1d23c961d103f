#!/usr/bin/env bash
# The one command that builds and checks everything on a fresh machine: finds Python >= 3.12,
# makes .venv, installs what is missing (Debian's GoogleTest and Google Benchmark, pip
# packages), builds the engine tests and the module, and runs the C++ and Python suites.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

ensure_debian_packages g++ libgtest-dev libbenchmark-dev
install_tablesim "" "${VENV:-.venv}" "[test,rl,cluster]"

echo "== engine tests"
build=${BUILD_DIR:-build}
PATH="$venv/bin:$PATH" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTABLESIM_WERROR=ON -DPython_EXECUTABLE="$venv/bin/python" >/dev/null
PATH="$venv/bin:$PATH" cmake --build "$build" -j 2
PATH="$venv/bin:$PATH" ctest --test-dir "$build" --output-on-failure -j 2

echo "== Python tests"
cd tests/python && "$venv/bin/python" -m pytest -q -p no:cacheprovider .
