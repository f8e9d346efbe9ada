#!/bin/sh
# Installs what is missing, builds the release and the sanitizer builds and
# runs every test in both.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh

for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
