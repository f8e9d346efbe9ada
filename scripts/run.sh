#!/bin/sh
# Installs what is missing, builds, and runs the host programs against the
# five libraries.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default
cmake --build --preset default
build/bin/vek_camera_host mfnr --output build/mfnr_output.nv12
