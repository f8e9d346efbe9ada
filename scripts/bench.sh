#!/bin/sh
# The burst-merge engine beside its peers: installs the peers (OpenCV,
# ffmpeg) as well as the build's packages, builds the release, writes the
# quality and speed tables to docs/mfnr-engine-results.md with the
# shifted-burst picture, then times the library call on an 8-frame
# 12-megapixel burst.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh bench
cmake --preset default >/dev/null
cmake --build --preset default
/usr/bin/python3 bench/burst_quality.py "$@"
build/bin/ferol_low_light_shot_bench
