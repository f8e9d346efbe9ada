#!/bin/sh
# Installs the Debian 12 packages the build needs; does nothing when they
# are all present already.
set -eu

# The last four serve the burst-merge quality comparison (bench/burst_quality.py).
PACKAGES="cmake make g++ googletest libgtest-dev libbenchmark-dev android-liblog-dev libcli11-dev nlohmann-json3-dev python3-numpy python3-skimage python3-opencv ffmpeg"

missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
