#!/usr/bin/env bash
# Builds and runs the whole test suite twice: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for variant in release sanitize; do
  dir=build/test-$variant
  opt=OFF
  [ "$variant" = sanitize ] && opt=ON
  cmake -S . -B "$dir" -G Ninja -DCORVANE_SANITIZE=$opt >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
# The readers of the three file kinds under libFuzzer, for a bounded time.
bash scripts/fuzz.sh 20
