#!/bin/sh
# After a sanitizer run: prints every report file the programs of the run wrote into the folder
# given and fails when there is one. Children of tests (launcher, host probe, local shop) report
# there too, also when the test that started them does not look at their exit code.
set -eu
dir=$1
found=0
for f in "$dir"/*; do
  [ -f "$f" ] || continue
  found=$((found + 1))
  printf '\n===== %s =====\n' "$f"
  cat "$f"
done
if [ "$found" -gt 0 ]; then
  printf '\n%s sanitizer report file(s) in %s\n' "$found" "$dir" >&2
  exit 1
fi
echo "No sanitizer reports."
