#!/usr/bin/env bash
# Builds the module with AddressSanitizer and UndefinedBehaviorSanitizer into its own virtual
# environment (.venv-sanitize) and runs the whole Python test suite against it, with the
# sanitizer runtime preloaded into the interpreter. Any sanitizer report fails the script.
#
#   bash scripts/sanitize-python.sh [pytest arguments...]   (default: the whole suite)
#
# The interpreter is not instrumented, so:
# - the AddressSanitizer runtime must be the first library of the process: it is preloaded
#   (LD_PRELOAD), taken from the module's own dependencies so that it is the one it was built for;
# - PYTHONMALLOC=malloc sends the interpreter's small-object allocations (every instance of the
#   module's classes among them) through malloc, where AddressSanitizer guards them;
# - leak detection stays on, with a suppression list that covers only the interpreter's own
#   allocations left at exit (see scripts/sanitize-python.supp); a leak whose allocation stack
#   passes through the module is reported, whatever else is on the stack;
# - reports go to files (log_path) rather than to the test's captured stderr, so that a report
#   from a process that was aborted under pytest's capture is still shown; the script fails when
#   any report file exists, also for a report that did not stop the process;
# - __tls_get_addr is not intercepted (intercept_tls_get_addr=0). The interceptor records each
#   thread's block of a loaded library's thread-local variables, and for a block that starts 16
#   bytes past a page boundary it reads the block's extent from the 16 bytes before it, a layout
#   of old glibc versions. Current glibc takes the blocks from malloc, so those bytes are
#   AddressSanitizer's chunk header, and in a run where a block lands there (hypothesis' native
#   module has one, whose place shifts with the hash seed and the environment) LeakSanitizer
#   scans an unmapped range at exit and crashes ("Tracer caught signal 11 ... LeakSanitizer has
#   encountered a fatal error"). The leak check loses nothing: glibc's blocks are allocated by
#   the dynamic linker, whose allocations it keeps as roots. test_sanitized_run.py checks that a
#   process with such a block exits cleanly.
# Tests that measure the process itself (resident memory) skip when TABLESIM_SANITIZED is set.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

echo "== building tablesim with AddressSanitizer and UndefinedBehaviorSanitizer"
# A persistent build directory keeps rebuilds incremental.
install_tablesim "${PYTHON_VERSION:-}" "${VENV:-.venv-sanitize}" "[test]" \
  -Cbuild-dir=build-python-sanitize -Ccmake.build-type=RelWithDebInfo \
  -Ccmake.define.TABLESIM_SANITIZE=ON

module=$("$venv/bin/python" -c 'import importlib.util as u; print(u.find_spec("tablesim").origin)' \
  2>/dev/null || true)
# Importing the module needs the runtime preloaded already; find_spec does not import it.
if [ -z "$module" ] || [ ! -f "$module" ]; then
  echo "error: the sanitized module was not installed" >&2
  exit 1
fi
# The runtimes the module was linked with. The C++ runtime is preloaded as well: the interpreter
# does not load it, and AddressSanitizer's interceptor of C++ throws must find it at start-up.
runtime() { ldd "$module" | awk -v name="$1" 'index($1, name) == 1 { print $3; exit }'; }
asan_runtime=$(runtime libasan.so)
cxx_runtime=$(runtime libstdc++.so)
if [ -z "$asan_runtime" ] || [ -z "$cxx_runtime" ]; then
  echo "error: $module is not linked against AddressSanitizer's and the C++ runtime" >&2
  exit 1
fi
echo "== module: $module"
echo "== preloading: $asan_runtime $cxx_runtime"

suppressions=$PWD/scripts/sanitize-python.supp
logs=$(mktemp -d "${TMPDIR:-/tmp}/tablesim-sanitize.XXXXXX")
trap 'rm -rf "$logs"' EXIT

status=0
start=$SECONDS
(
  cd tests/python
  export TABLESIM_SANITIZED=1
  export PYTHONMALLOC=malloc
  export LD_PRELOAD="$asan_runtime:$cxx_runtime${LD_PRELOAD:+:$LD_PRELOAD}"
  asan=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1
  asan+=:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0
  export ASAN_OPTIONS="$asan:log_path=$logs/asan"
  export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
  if [ $# -eq 0 ]; then set -- .; fi
  exec "$venv/bin/python" -m pytest -q -p no:cacheprovider --durations=5 "$@"
) || status=$?
echo "== Python tests under the sanitizers: $((SECONDS - start)) s, pytest status $status"

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  for report in $reports; do
    echo "== sanitizer report $(basename "$report")"
    cat "$report"
  done
  echo "error: the sanitizers reported errors" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "error: the Python tests failed under the sanitizers (status $status)" >&2
  exit "$status"
fi
echo "== no sanitizer report"
