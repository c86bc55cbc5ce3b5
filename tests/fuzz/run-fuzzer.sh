#!/bin/sh
# Runs a libFuzzer target briefly and deterministically on a seed corpus.
# Usage: run-fuzzer.sh FUZZER SEED_CORPUS WORK_FOLDER
# The work folder is emptied first; inputs the run finds and any crash
# reproducer are written there, the seed corpus is only read.
set -eu
fuzzer=$1
seeds=$2
work=$3
rm -rf "$work"
mkdir -p "$work/found"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$fuzzer" -seed=1 -runs=20000 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/found" "$seeds"
