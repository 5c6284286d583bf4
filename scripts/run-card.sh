#!/usr/bin/env bash
# Installs what is missing, builds the greeting card (only its own targets) and runs it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target korvane_card
card="build/release/card/korvane-card"
if [ ! -x "$card" ]; then
  echo "The greeting card is not built yet: the library and tools are in build/release."
  exit 0
fi
exec "$card" "$@"
