#!/usr/bin/env bash
# Builds the storage fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) under
# build/fuzz and runs each for SECONDS (default 20) on a seed corpus made by the engine.
# Fails on any crash, hang (-timeout), leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
out=build/fuzz
CXX=${CLANGXX:-clang++} cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_SANITIZE=ON >/dev/null
cmake --build "$out" -j "$(nproc)" --target make_seeds key_file_fuzz data_file_fuzz log_fuzz audit_fuzz
bin=$out/fuzz

rm -rf "$out/corpus" "$out/seeds"
mkdir -p "$out/seeds/key" "$out/seeds/data" "$out/seeds/log" "$out/seeds/audit" "$out/corpus/key" \
  "$out/corpus/data" "$out/corpus/log" "$out/corpus/audit"
"$bin/make_seeds" "$out/seeds"

run() {  # name corpus seeds
  echo "fuzz: $1 for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$bin/$1" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$out/$1-" "$2" "$3" >"$out/$1.log" 2>&1 || {
    tail -n 60 "$out/$1.log"
    echo "fuzz: $1 FAILED (log in $out/$1.log)"
    return 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$out/$1.log" | sed "s/^/fuzz: $1 /"
}
status=0
run key_file_fuzz "$out/corpus/key" "$out/seeds/key" || status=1
run data_file_fuzz "$out/corpus/data" "$out/seeds/data" || status=1
run log_fuzz "$out/corpus/log" "$out/seeds/log" || status=1
run audit_fuzz "$out/corpus/audit" "$out/seeds/audit" || status=1
exit $status
