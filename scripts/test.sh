#!/bin/sh
# Installs what is missing, builds the release and the sanitizer builds and
# runs every test in both; builds the release for 64-bit Arm, runs every
# test under emulation and compares the host programs' results on both
# architectures.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh

for preset in default asan arm64; do
  # The default preset builds the tests when it finds GoogleTest; here they
  # are required.
  cmake --preset "$preset" -DVEK_BUILD_TESTS=ON
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

scripts/compare_arches.py

# Concurrency tests under ThreadSanitizer.
cmake --preset tsan
cmake --build --preset tsan
ctest --preset tsan -L concurrency

# Fuzz targets: every committed seed replayed, then 20 s of fuzzing each.
cmake --preset fuzz
cmake --build --preset fuzz
scripts/fuzz.sh 20
