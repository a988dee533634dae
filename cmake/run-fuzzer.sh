#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEEDS WORKDIR BUDGET COUNT_FILE
# Runs one libFuzzer target for its share of the fuzzing budget: the targets
# (their number is in COUNT_FILE) share BUDGET seconds per two cores and run
# side by side, so a new target shortens the others' turns instead of adding
# to the run. VELK_FUZZ_CORES overrides the core count. New inputs go to
# WORKDIR, so the committed seed corpus is never written; a crash leaves its
# input in WORKDIR/artifacts.
set -eu
fuzzer=$1 seeds=$2 work=$3 budget=$4 count_file=$5
cores=${VELK_FUZZ_CORES:-$(nproc)}
count=$(cat "$count_file" 2>/dev/null || echo 1)
[ "$count" -ge 1 ] || count=1
seconds=$(( budget * cores / 2 / count ))
[ "$seconds" -ge 3 ] || seconds=3
mkdir -p "$work/corpus" "$work/artifacts"
dirs=("$work/corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
echo "run-fuzzer: $(basename "$fuzzer") for ${seconds} s (budget ${budget} s per 2 cores, ${cores} cores, ${count} targets)"
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "${dirs[@]}"
