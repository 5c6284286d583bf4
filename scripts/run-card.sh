#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the greeting card.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target korvane_card
exec build/release/card/korvane-card "$@"
