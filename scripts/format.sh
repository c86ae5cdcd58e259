#!/usr/bin/env bash
# Formats the C++ sources with the style of .clang-format.
#   scripts/format.sh [FILE...]           rewrites the files (default: every .h and .cc kept in git)
#   scripts/format.sh --check [FILE...]   rewrites nothing: lists each file that would change with
#                                         the number of its lines that would, then the totals;
#                                         exit status 1 when any would
# Needs clang-format (Debian package clang-format); CLANG_FORMAT names another binary.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  for t in clang-format clang-format-14; do
    if command -v "$t" >/dev/null; then
      tool=$t
      break
    fi
  done
fi
if [ -z "$tool" ]; then
  echo "format: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.h' '*.cc')
fi

if [ $check -eq 0 ]; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi

# One run over every file answers the common case at once; the count per file is for when
# some differ.
if "$tool" --style=file --dry-run -Werror "${files[@]}" 2>/dev/null; then
  echo "format: 0 of ${#files[@]} files would change"
  exit 0
fi
changed_files=0
changed_lines=0
for f in "${files[@]}"; do
  # Lines taken out plus lines put in, as diff counts them.
  n=$("$tool" --style=file "$f" | diff "$f" - | grep -c '^[<>]' || true)
  if [ "$n" -gt 0 ]; then
    echo "$f: $n"
    changed_files=$((changed_files + 1))
    changed_lines=$((changed_lines + n))
  fi
done
echo "format: ${changed_files} of ${#files[@]} files would change (${changed_lines} lines out and in)"
[ $changed_files -eq 0 ]
