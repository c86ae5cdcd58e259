#!/usr/bin/env bash
# Builds Corvane (Release, in build/run inside the repository) and runs it on the data files
# of the current folder. Run it from the folder that holds, or is to hold, the data files:
#
#   bash /path/to/repo/scripts/run.sh
#
# Missing build tools are installed from the Debian packages first (with sudo unless root).
# The help file CORVANE.HLP is copied beside the data files when none is there yet.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build/run"
data_dir="$(pwd)"

packages=(g++ cmake ninja-build libgtest-dev libgmock-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing ${missing[*]} ..." >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Release at -O2: g++ 12 at -O3 reports a false -Wrestrict inside std::string concatenation,
# which -Werror turns into a failed build.
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCORVANE_BENCH=OFF &&
       cmake --build "$build" --target corvane; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi

if [[ -f "$repo/help/CORVANE.HLP" && ! -e "$data_dir/CORVANE.HLP" ]]; then
  cp "$repo/help/CORVANE.HLP" "$data_dir/CORVANE.HLP"
fi

cd "$data_dir"
exec "$build/corvane"
