#!/bin/sh
# Installs the Debian 12 packages a job needs; does nothing when they are
# all present already.
#   scripts/setup.sh demo    the demo (scripts/run.sh): compiler, CMake and
#                            the libraries the programs and modules build on
#   scripts/setup.sh         everything scripts/test.sh builds and runs
#   scripts/setup.sh bench   that and the burst-merge engine's peers
set -eu

PACKAGES="cmake make g++ android-liblog-dev libcli11-dev nlohmann-json3-dev libstb-dev"
if [ "${1:-}" != demo ]; then
  # The tests, benchmarks and fuzz targets (clang, libFuzzer), and the
  # photograph the host-program checks synthesise bursts from.
  PACKAGES="$PACKAGES googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev python3 python3-skimage"
  # The arm64 build: Debian's cross compiler, the user-mode emulator that
  # runs its programs, and the arm64 builds of the libraries the build links
  # (CLI11 and nlohmann-json are headers only and serve both).
  PACKAGES="$PACKAGES g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 android-liblog-dev:arm64 libbenchmark-dev:arm64 libstb-dev:arm64"
fi
# The peers of the burst-merge quality comparison (bench/burst_quality.py);
# CI does not need them.
if [ "${1:-}" = bench ]; then
  PACKAGES="$PACKAGES python3-numpy python3-opencv ffmpeg"
fi

missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  case "$missing" in
    *:arm64*)
      if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        $SUDO dpkg --add-architecture arm64
      fi ;;
  esac
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -o DPkg::Lock::Timeout=600 -y --no-install-recommends $missing
fi
