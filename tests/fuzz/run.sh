#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each one
# for a bounded time on its seed corpus and saved regressions.
#
# Usage: tests/fuzz/run.sh [seconds-per-target] [target ...]
#   seconds-per-target  default 60 (or $FUZZ_SECONDS), passed as -max_total_time
#   target              reply_decoder, reading, transport, stability_log, scpi_parser (default: all)
# Environment:
#   BUILD_DIR     build tree (default <repo>/build-fuzz)
#   SOURCE_DIR    source tree to configure (default <repo>)
#   FUZZ_FLAGS    extra libFuzzer flags, e.g. "-jobs=2 -workers=2" or "-seed=1"
#
# New inputs found while fuzzing go to $BUILD_DIR/fuzz-work/<target>/, crash
# inputs to $BUILD_DIR/fuzz-artifacts/<target>/; the committed corpus is only
# read. Exits non-zero when any target found a crash, a leak, a timeout or a
# failed check.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(reply_decoder reading transport stability_log scpi_parser)
fi
build=${BUILD_DIR:-$repo/build-fuzz}
source=${SOURCE_DIR:-$repo}

CC=clang CXX=clang++ cmake -S "$source" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_FUZZ=ON \
  -DTARVO_BUILD_TESTS=OFF -DTARVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
  work=$build/fuzz-work/$t
  artifacts=$build/fuzz-artifacts/$t/
  mkdir -p "$work" "$artifacts"
  echo "=== fuzz_$t: ${seconds} s"
  # shellcheck disable=SC2086 # FUZZ_FLAGS is a list of flags
  if ! "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts" ${FUZZ_FLAGS:-} \
      "$work" "$repo/tests/fuzz/corpus/$t" "$repo/tests/fuzz/regressions/$t"; then
    failed+=("$t")
    echo "=== fuzz_$t FAILED; inputs in $artifacts"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found nothing in: ${targets[*]}"
