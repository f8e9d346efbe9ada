#!/bin/sh
# Runs the fuzz targets of build-fuzz/ (cmake --preset fuzz && cmake --build
# --preset fuzz): each target first replays its committed seeds in
# fuzz/corpus/<target>, then fuzzes for <seconds>. New inputs go to
# build-fuzz/corpus/<target>, never into the committed seeds; a failing input
# is kept as build-fuzz/findings/<target>/crash-* and stops the script with
# an error. The last line of each run gives executions (#N), coverage (cov)
# and features (ft).
#
#   scripts/fuzz.sh <seconds> [target ...]     (default: every target)
set -eu
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh <seconds> [target ...]}
shift
# Every target the fuzz build registers (its seed replay test), so a target
# without seeds fails at configuration instead of being skipped here.
targets=${*:-$(ctest --test-dir build-fuzz -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: fuzz\.\(.*\)\.seeds$/\1/p')}
[ -n "$targets" ] || { echo "no fuzz targets in build-fuzz/" >&2; exit 1; }

for target in $targets; do
  program=build-fuzz/bin/$target
  work=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  mkdir -p "$work" "$findings"
  # The EEPROM image is 6432 bytes; the other inputs stay small.
  case $target in
    eeprom_fuzz) max_len=7000 ;;
    *) max_len=4096 ;;
  esac
  echo "== $target: replaying fuzz/corpus/$target"
  "$program" -runs=0 -artifact_prefix="$findings/" "fuzz/corpus/$target" 2>"$findings/replay.log" || {
    tail -n 40 "$findings/replay.log"
    echo "== $target: a committed seed FAILED" >&2
    exit 1
  }
  tail -n 1 "$findings/replay.log"
  echo "== $target: fuzzing for $seconds s"
  "$program" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" 2>"$findings/last_run.log" || {
    tail -n 40 "$findings/last_run.log"
    echo "== $target: FAILED, input kept in $findings/" >&2
    exit 1
  }
  grep -E '^#[0-9]+[[:space:]]+DONE' "$findings/last_run.log" | tail -n 1
done
