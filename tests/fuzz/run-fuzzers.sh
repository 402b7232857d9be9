#!/bin/sh
# Runs each fuzz target for a fixed time over its seed corpus (tests/fuzz/corpus/<name>) and fails
# when any of them reports a crash, a sanitizer finding or a violated property. New inputs found
# on the way go to a scratch folder, not into the repository; the inputs of reports are kept in
# BUILD_DIR/fuzz-artifacts.
#
# Usage: run-fuzzers.sh BUILD_DIR SECONDS [NAME...]   (no names: every target)
# FUZZ_JOBS targets run side by side (default: the cores this process may use), each a single
# fuzzing process for the same SECONDS; the results are printed in the targets' order.
set -eu

build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

# One target, when the script runs itself for it (FORGE_FUZZ_ONE=WORK, the scratch folder; see the
# end): leaves its result in WORK/NAME/result and exits non-zero on a report.
if [ "${FORGE_FUZZ_ONE:-}" ]; then
  work=$FORGE_FUZZ_ONE
  name=$1
  artifacts=$build/fuzz-artifacts
  program=$build/tests/fuzz/fuzz_$name
  result=$work/$name/result
  mkdir -p "$work/$name/found" "$work/$name/tmp"
  if [ ! -x "$program" ]; then
    echo "fuzz_$name: no such program (run make fuzz first)" >"$result"
    exit 1
  fi
  log=$work/$name/log
  start=$(date +%s)
  if TMPDIR="$work/$name/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$work/$name/found" "$here/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: clean, ${runs:-?} inputs in $(($(date +%s) - start)) s" >"$result"
  else
    { echo "fuzz_$name: FAILED"; tail -n 80 "$log" | sed 's/^/  | /'; } >"$result"
    exit 1
  fi
  exit 0
fi

if [ $# -gt 0 ]; then targets="$*"; else targets=$(ls "$here/corpus"); fi
jobs=${FUZZ_JOBS:-$(nproc)}

# The record-file targets write and read small files for every input: a memory file system is
# many times faster than a disk.
base=${FUZZ_TMPDIR:-}
if [ -z "$base" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/forge-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$build/fuzz-artifacts"

echo "Fuzzing $(echo $targets | wc -w) targets for $seconds s each, $jobs side by side."
printf '%s\n' $targets | FORGE_FUZZ_ONE=$work xargs -P "$jobs" -I '{}' sh "$0" "$build" "$seconds" '{}' || true

failed=""
for name in $targets; do
  if [ -f "$work/$name/result" ]; then cat "$work/$name/result"; else echo "fuzz_$name: did not run"; fi
  if ! head -n 1 "$work/$name/result" 2>/dev/null | grep -q ': clean,'; then failed="$failed $name"; fi
done

if [ -n "$failed" ]; then
  echo "Fuzz targets with reports:$failed (inputs in $build/fuzz-artifacts)"
  exit 1
fi
echo "All fuzz targets clean."
