#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building and testing orvanedec need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make ninja-build
  clang libclang-rt-14-dev clang-format
  qt6-base-dev libgl-dev qt6-multimedia-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libqt6sql6-sqlite libsqlite3-dev
  libsndfile1-dev libfftw3-dev libliquid-dev libutfcpp-dev libicu-dev
  libgtest-dev
  libhamlib-dev pkgconf
  fonts-ipafont-gothic fonts-dejavu-core
  # checks of the test command: packaging, desktop files, a sound server, a reference decoder
  dpkg-dev fakeroot file desktop-file-utils appstream
  xvfb xauth pulseaudio pulseaudio-utils multimon-ng sox python3 openssl
  # the rig and rotator dummies, an independent orbit model and Morse generator for the tests and benchmarks
  libhamlib-utils python3-sgp4 ebook2cw
  # python3-sgp4's array interface, timed beside the orbit model in the benchmark
  python3-numpy
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != installed ]]; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
