#!/usr/bin/env bash
# Lays out the tree's C++ sources by .clang-format, or with --check only lists the files that
# are not laid out so and fails when there are any. Only files that git tracks are touched.
#
#   bash scripts/format.sh [--check] [FILE...]
#
# CLANG_FORMAT names the program (default clang-format; the tree's layout is that of version 14).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
clang_format="${CLANG_FORMAT:-clang-format}"

check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
[ "${#files[@]}" -gt 0 ] || exit 0

if ! "$check"; then
  "$clang_format" -i --style=file -- "${files[@]}"
  exit 0
fi

unformatted=0
for f in "${files[@]}"; do
  if ! "$clang_format" --style=file --dry-run -Werror -- "$f" >/dev/null 2>&1; then
    echo "$f"
    unformatted=$((unformatted + 1))
  fi
done
if [ "$unformatted" -gt 0 ]; then
  echo "format.sh: $unformatted files are not laid out as .clang-format says; run bash scripts/format.sh" >&2
  exit 1
fi
