#!/usr/bin/env bash
# Builds the meter and starts it against the simulated module. Options are
# passed on (see --help), e.g. scripts/run-sim.sh --frequency 50000
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tarvo-freq-meter-sim
# The meter loads freq_cnt_top.rbf from its working directory.
cd data
exec ../build/bin/tarvo-freq-meter-sim "$@"
