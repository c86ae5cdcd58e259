#!/usr/bin/env bash
# Builds the storage fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) under
# build/fuzz and runs each for SECONDS (default 20) on a seed corpus made by the engine.
# Fails on any crash, hang (-timeout), leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
out=build/fuzz
cxx=${CLANGXX:-clang++}
mkdir -p "$out"
lib_srcs=(storage/data_file.cc storage/engine.cc base/errors.cc storage/io.cc
          storage/key_build.cc storage/key_check.cc storage/key_encoding.cc storage/key_file.cc
          storage/memo_file.cc storage/record.cc
          platform/memory_files.cc platform/device_error.cc platform/files.cc)
flags=(-std=c++20 -O1 -g -I. -fno-omit-frame-pointer)
jobs=$(nproc)

# The seed maker is an ordinary program; the targets link libFuzzer's main.
"$cxx" "${flags[@]}" fuzz/make_seeds.cc "${lib_srcs[@]}" -o "$out/make_seeds"
for t in key_file_fuzz data_file_fuzz; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "fuzz/$t.cc" "${lib_srcs[@]}" -o "$out/$t" &
done
wait

rm -rf "$out/corpus" "$out/seeds"
mkdir -p "$out/seeds/key" "$out/seeds/data" "$out/corpus/key" "$out/corpus/data"
"$out/make_seeds" "$out/seeds"

run() {  # name corpus seeds
  echo "fuzz: $1 for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 "$out/$1" -max_total_time="$seconds" -timeout=10 \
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
exit $status
