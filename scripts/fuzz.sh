#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with the address and undefined-behaviour sanitizers and
# runs each for FUZZ_SECONDS (default 60) on a scratch copy of its committed corpus, so new
# inputs never land in the repository. Installs clang when it is missing. Exits non-zero when a
# target crashes; the crashing input is kept under build-fuzz/.
#
#   FUZZ_SECONDS=300 scripts/fuzz.sh            # both targets, five minutes each
#   scripts/fuzz.sh game                        # one target
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(action game nlhe)

if ! command -v clang++ >/dev/null 2>&1; then ensure_debian_packages clang; fi
# libFuzzer's runtime comes with clang's compiler-rt package on Debian.
fuzzer_supported() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1
}
if ! fuzzer_supported; then
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  ensure_debian_packages "libclang-rt-${version}-dev"
  fuzzer_supported || { echo "error: clang++ cannot link libFuzzer" >&2; exit 1; }
fi
echo "== $(clang++ --version | head -n 1)"

mkdir -p "$build"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I src)
pids=()
for target in "${targets[@]}"; do
  [ -f "fuzz/${target}_fuzz.cpp" ] || { echo "error: no target fuzz/${target}_fuzz.cpp" >&2; exit 2; }
  clang++ "${flags[@]}" "fuzz/${target}_fuzz.cpp" src/rules/*.cpp src/game/*.cpp src/nlhe/*.cpp \
    -o "$build/${target}_fuzz" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

status=0
for target in "${targets[@]}"; do
  work="$build/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "fuzz/corpus/$target/"* "$work/corpus/"
  echo "== fuzzing $target for ${seconds}s"
  log="$work/fuzz.log"
  options=()
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  if ASAN_OPTIONS=detect_leaks=1 "$build/${target}_fuzz" -max_total_time="$seconds" \
    "${options[@]}" -timeout=10 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$log" || true
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" || true
  else
    status=1
    echo "!! $target crashed; last lines of $log:" >&2
    tail -n 40 "$log" >&2
    ls "$work/artifacts" >&2
  fi
done
exit $status
