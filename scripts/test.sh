#!/usr/bin/env bash
# Sets up, builds both halves and runs every test: the portable unit tests
# under AddressSanitizer and UBSan, the Windows tests under Wine, the fuzz
# targets side by side for a shared time budget and each benchmark briefly
# (on four cores or more).
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L archive
# VELK_FUZZ_BUDGET: seconds of fuzzing per two cores that all fuzz targets
# share (default 240); VELK_BUILD_DIR: the build folder (default build/);
# VELK_BENCH=ON|OFF: build the benchmarks or not, whatever the cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/setup.sh"
mkdir -p "$build"
# This run's own compiler-cache counters, whoever else shares the cache.
export CCACHE_STATSLOG=$build/ccache-stats.log
rm -f "$CCACHE_STATSLOG"
ccache_report() {
  [ -f "$CCACHE_STATSLOG" ] || return 0
  local hits misses
  hits=$(ccache --show-log-stats -v 2>/dev/null | awk -F: '/^ *Hits:/ {split($2, a, "/"); print a[1] + 0; exit}')
  misses=$(ccache --show-log-stats -v 2>/dev/null | awk -F: '/^ *Misses:/ {split($2, a, "/"); print a[1] + 0; exit}')
  hits=${hits:-0} misses=${misses:-0}
  if [ $((hits + misses)) -gt 0 ]; then
    echo "ccache: $hits of $((hits + misses)) compilations came from the cache ($((100 * hits / (hits + misses)))%)"
  fi
}
trap ccache_report EXIT

# Each tree's step log as it stands, so that the report counts this build only.
marks=$build/ninja-marks.txt
: >"$marks"
for tree in . win san; do
  echo "$tree $(cat "$build/$tree/.ninja_log" 2>/dev/null | wc -l)" >>"$marks"
done
# The benchmarks build and smoke-run on four cores or more; on fewer they
# would cost a cold run a fifth of its time (VELK_BENCH=ON builds them anyway).
bench=${VELK_BENCH:-}
if [ -z "$bench" ]; then
  if [ "$jobs" -ge 4 ]; then bench=ON; else bench=OFF; fi
fi
[ "$bench" = ON ] || echo "test.sh: the benchmarks are not built on $jobs cores (VELK_BENCH=ON builds them)"
start=$(date +%s)
cmake -G Ninja -S "$root" -B "$build" -DVELK_WIN=ON -DVELK_ASAN=ON -DVELK_FUZZ=ON -DVELK_BENCH="$bench" \
  -DVELK_FUZZ_BUDGET="${VELK_FUZZ_BUDGET:-240}" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "test.sh: built in $((built - start)) s on $jobs cores"
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900 "$@" 2>&1 | tee "$build/ctest.log" \
  || status=$?
echo "test.sh: tests ran in $(( $(date +%s) - built )) s"
python3 "$root/scripts/build-report.py" "$build" "$marks" "$build/ctest.log" || true
ccache_report
trap - EXIT
# CTest's count again as the closing line, after the timing and cache lines.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$build/ctest.log" | tail -1 || true)
if [[ $summary =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
  failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  echo "tests: $((total - failed)) passed, $failed failed"
fi
exit $status
