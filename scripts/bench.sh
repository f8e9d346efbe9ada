#!/bin/sh
# The burst-merge engine beside its peers and beside itself before a
# change. Installs the peers (OpenCV, ffmpeg) and the build's packages,
# builds the release, and
#  1. times FRL_LLS_Process in one process on a 4000 x 3000 8-frame burst
#     with sub-pixel shifts: this build's engine, the averaging replacement
#     (reads every frame once: the memory-bound floor) and the engine of
#     commit BASE (default: the one before the speed work), built into
#     build-base/; rounds interleaved, after one warm-up call each; with the
#     peak and kept memory per pixel, at 12 and 48 megapixels;
#  2. writes the quality tables to docs/mfnr-engine-results.md (quality
#     arguments are passed on to bench/burst_quality.py), including the
#     end-to-end comparison with ffmpeg tmix, whose time includes reading
#     and writing the frame files.
# BENCH_SPEED_ONLY=1 skips step 2.
set -eu
cd "$(dirname "$0")/.."
BASE="${BASE:-f7228d6}"

scripts/setup.sh bench
cmake --preset default >/dev/null
cmake --build --preset default

# The base engine from its own sources, in a folder of its own.
if [ "$(cat build-base/commit 2>/dev/null)" != "$(git rev-parse "$BASE")" ]; then
  rm -rf build-base
  mkdir -p build-base/src
  git archive "$BASE" | tar -x -C build-base/src
  git rev-parse "$BASE" > build-base/commit
fi
cmake -S build-base/src -B build-base -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-base --target ferol_low_light_shot -j2

libraries="--library engine=build/lib/lowlight/real/libferol_low_light_shot.so
  --library base=build-base/lib/lowlight/real/libferol_low_light_shot.so
  --library average=build/lib/lowlight/average/libferol_low_light_shot.so"
# shellcheck disable=SC2086
build/bin/ferol_low_light_shot_bench $libraries --width 4000 --height 3000 --rounds 5
# shellcheck disable=SC2086
build/bin/ferol_low_light_shot_bench $libraries --width 8000 --height 6000 --rounds 1

[ "${BENCH_SPEED_ONLY:-0}" = 1 ] || /usr/bin/python3 bench/burst_quality.py "$@"
