#!/usr/bin/env bash
# Sets up, builds both halves and runs every test: the portable unit tests
# under AddressSanitizer and UBSan, the Windows tests under Wine, the fuzz
# targets for a bounded time and each benchmark briefly.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -L archive
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/setup.sh"
mkdir -p "$build"
cmake -G Ninja -S "$root" -B "$build" -DVELK_WIN=ON -DVELK_ASAN=ON -DVELK_FUZZ=ON \
  -DVELK_FUZZ_SECONDS="${VELK_FUZZ_SECONDS:-20}" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 900 "$@"
