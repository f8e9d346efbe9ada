#!/bin/sh
# Installs the Debian 12 packages the build needs; does nothing when they
# are all present already.
set -eu

PACKAGES="cmake make g++ googletest libgtest-dev libbenchmark-dev android-liblog-dev libcli11-dev nlohmann-json3-dev clang libclang-rt-14-dev libstb-dev python3 python3-skimage"
# The arm64 build: Debian's cross compiler, the user-mode emulator that runs
# its programs, and the arm64 builds of the libraries the build links
# (CLI11 and nlohmann-json are headers only and serve both).
PACKAGES="$PACKAGES g++-aarch64-linux-gnu qemu-user libgtest-dev:arm64 android-liblog-dev:arm64 libbenchmark-dev:arm64 libstb-dev:arm64"
# "scripts/setup.sh bench" adds the peers of the burst-merge quality
# comparison (bench/burst_quality.py); CI does not need them.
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
