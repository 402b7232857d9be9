#!/bin/sh
# Runs each fuzz target for a fixed time over its seed corpus (tests/fuzz/corpus/<name>) and fails
# when any of them reports a crash, a sanitizer finding or a violated property. New inputs found
# on the way go to a scratch folder, not into the repository; the inputs of reports are kept in
# BUILD_DIR/fuzz-artifacts.
#
# Usage: run-fuzzers.sh BUILD_DIR SECONDS [NAME...]   (no names: every target)
set -eu

build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 0 ]; then targets="$*"; else targets=$(ls "$here/corpus"); fi

# The record-file targets write and read small files for every input: a memory file system is
# many times faster than a disk.
base=${FUZZ_TMPDIR:-}
if [ -z "$base" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
work=$(mktemp -d "$base/forge-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

failed=""
for name in $targets; do
  program=$build/tests/fuzz/fuzz_$name
  if [ ! -x "$program" ]; then
    echo "fuzz_$name: no such program (run make fuzz first)"
    failed="$failed $name"
    continue
  fi
  mkdir -p "$work/$name/found" "$work/$name/tmp"
  log=$work/$name/log
  start=$(date +%s)
  if TMPDIR="$work/$name/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$work/$name/found" "$here/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: clean, ${runs:-?} inputs in $(($(date +%s) - start)) s"
  else
    echo "fuzz_$name: FAILED"
    tail -n 80 "$log" | sed 's/^/  | /'
    failed="$failed $name"
  fi
done

if [ -n "$failed" ]; then
  echo "Fuzz targets with reports:$failed (inputs in $artifacts)"
  exit 1
fi
echo "All fuzz targets clean."
