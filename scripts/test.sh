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

# Concurrency tests under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan -L concurrency

# Fuzz targets: every committed seed replayed, then 20 s of fuzzing each.
cmake --preset fuzz
cmake --build --preset fuzz
scripts/fuzz.sh 20
