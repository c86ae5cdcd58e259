#!/usr/bin/env bash
# Builds Corvane (Release, in build/run inside the repository) and runs it on the data files
# of the current folder. Run it from the folder that holds, or is to hold, the data files:
#
#   bash /path/to/repo/scripts/run.sh
#
# Missing build tools and libraries are installed from the Debian packages first (with sudo
# unless root). The build (in build/run, or in CORVANE_BUILD_DIR when set) makes the program
# and the tools the README names, each in build/run/tools/<name>/<name>: the file checker
# corvane-check, corvane-find, corvane-export, corvane-import and corvane-print. The help file
# CORVANE.HLP is copied beside the data files when none is there yet, and replaces a copy of
# an earlier version (not one edited there). Each step is announced on standard error, with
# the build's progress, before the program takes the screen over.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$repo/build/run}"  # where to build; build/run by default
data_dir="$(pwd)"

step() { printf 'run.sh: %s\n' "$*" >&2; }

# What configuring and building the program and its tools needs on a fresh Debian 12: the
# compiler and build tools; GoogleTest, which the build files require even when no test is
# built; SQLite for the Find index the program links; libpq for the shared database the
# program can keep its records in; OpenSSL for the audit trail's hashes; pkg-config, cairo and
# the DejaVu font for the PDF pages of corvane-print.
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libsqlite3-dev libpq-dev libssl-dev
          pkg-config libcairo2-dev fonts-dejavu-core)
targets=(corvane corvane-check corvane-find corvane-export corvane-import corvane-print corvane-audit
         corvane-review)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  step "installing ${missing[*]} (apt-get; this may take a few minutes)"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
else
  step "build tools present"
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
failed() {
  cat "$log" >&2
  step "the build failed (its output is above)"
  exit 1
}

# Release at -O2: g++ 12 at -O3 reports a false -Wrestrict inside std::string concatenation,
# which -Werror turns into a failed build.
step "configuring the build in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCORVANE_BENCH=OFF >"$log" 2>&1 || failed

# The build's progress: ninja's "[done/total]" counter, on one line on a terminal and one
# line per tenth of the way elsewhere.
step "building ${targets[*]}"
progress() {
  local shown=-1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
    local done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [[ -t 2 ]]; then
      printf '\r  %d of %d steps' "$done" "$total" >&2
    elif ((done * 10 / total != shown)); then
      shown=$((done * 10 / total))
      printf '  %d of %d steps\n' "$done" "$total" >&2
    fi
  done
  [[ -t 2 ]] && printf '\n' >&2
  return 0
}
: >"$log"
if ! cmake --build "$build" --target "${targets[@]}" 2>&1 | progress; then
  failed
fi

# The help file: copied when the folder has none; a copy that an earlier build put there
# unchanged (its checksum is one of help/shipped.sha256, the list of every help file the
# project shipped) is replaced by the current one; one the unit edited is left alone.
help_file="$repo/help/CORVANE.HLP"
if [[ -f $help_file ]]; then
  if [[ ! -e $data_dir/CORVANE.HLP ]]; then
    step "copying the help file CORVANE.HLP into $data_dir"
    cp "$help_file" "$data_dir/CORVANE.HLP"
  elif [[ -f $data_dir/CORVANE.HLP ]]; then
    have="$(sha256sum <"$data_dir/CORVANE.HLP" | cut -c1-64)"
    if [[ $have != "$(sha256sum <"$help_file" | cut -c1-64)" ]] &&
      grep -qx "$have" "$repo/help/shipped.sha256"; then
      step "replacing the help file CORVANE.HLP in $data_dir (an earlier version) with the current one"
      cp "$help_file" "$data_dir/CORVANE.HLP.new" && mv -f "$data_dir/CORVANE.HLP.new" "$data_dir/CORVANE.HLP"
    fi
  fi
fi

step "starting corvane in $data_dir"
# exec replaces this shell, so its EXIT trap would never remove the build log.
rm -f "$log"
trap - EXIT
cd "$data_dir"
exec "$build/corvane"
