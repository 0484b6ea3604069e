#!/usr/bin/env bash
# One fuzz test: runs TARGET for SECONDS over its seeds, new inputs kept in WORK/corpus (never in
# the source tree), crash inputs in WORK/, the whole output also in WORK/last.log.
# Usage: run_fuzz_target.sh TARGET SECONDS SEEDS WORK [DICT]
set -euo pipefail
target=$1 seconds=$2 seeds=$3 work=$4 dict=${5:-}
mkdir -p "$work/corpus"
# Readable stacks in the findings: the runtime does not find Debian's symbolizer on its own.
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Every target reads text, and some faults only show on long texts (deep recursion, quadratic
# scans): inputs may grow to 1 MiB.
args=(-max_total_time="$seconds" -max_len=1048576 -timeout=25 -print_final_stats=1 -artifact_prefix="$work/")
[ -n "$dict" ] && args+=(-dict="$dict")
"$target" "${args[@]}" "$work/corpus" "$seeds" 2>&1 | tee "$work/last.log"
