#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the greeting card.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
card="build/release/card/korvane-card"
if [ ! -x "$card" ]; then
  echo "The greeting card is not built yet: the library and tools are in build/release."
  exit 0
fi
exec "$card" "$@"
