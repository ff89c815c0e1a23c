#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the meter
# need. Safe to run again: it installs only what is missing.
#   --bench  also what bench/stability/side_by_side.py runs its comparison with
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev libegl-dev libxkbcommon-dev
  libboost-math-dev
  libfftw3-dev  # analyze --psd: Welch's spectrum
  libgtest-dev libgmock-dev libbenchmark-dev
  libudev-dev umockdev libumockdev-dev
  clang libclang-rt-14-dev
  clang-format clang-tidy  # scripts/format.sh --check and scripts/tidy.sh in CI
  fonts-liberation2 fonts-dejavu-core
  desktop-file-utils locales
  dpkg-dev help2man lintian man-db  # man-db: the install test renders the man pages
  python3-pyvisa python3-pyvisa-py
  xvfb x11-utils  # the window icon test; bench_side: the meter in an X window
  prometheus  # the test where a real Prometheus scrapes measure --metrics
  zlib1g-dev influxdb  # --influx: gzip bodies; the tests' and bench_influx's real server
  openfpgaloader  # the open FPGA programmer: its backend's tests run the real program
  libtomlplusplus-dev  # measure/serve --config FILE (TOML)
  libsystemd-dev systemd  # the units' sd_notify; systemd-analyze verify in the tests
  chromium poppler-utils  # the analyze report's test looks at the HTML and the PDF with them
)
if [[ ${1:-} == --bench ]]; then
  packages+=(python3-numpy python3-scipy python3-pandas)
elif [[ $# -gt 0 ]]; then
  echo "usage: deps.sh [--bench]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
