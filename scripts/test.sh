#!/usr/bin/env bash
# Builds and runs the whole test suite twice: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# The release build is the program as scripts/run.sh builds it (-O2). The sanitizer build is
# at -O1 with line tables only and precompiled test headers: the instrumented code compiles
# three times faster so, and its reports still name the lines. The benchmarks have no tests:
# the release build compiles them, the sanitizer build leaves them out.
for variant in release sanitize; do
  dir=build/test-$variant
  if [ "$variant" = sanitize ]; then
    flags=(-DCORVANE_SANITIZE=ON -DCORVANE_TEST_PCH=ON -DCORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")
  else
    flags=(-DCORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
  fi
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
# The readers of the three file kinds under libFuzzer, for a bounded time.
bash scripts/fuzz.sh 20
