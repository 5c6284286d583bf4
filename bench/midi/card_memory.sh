#!/usr/bin/env bash
# The greeting card's peak memory with each GM SoundFont installed: the whole show played
# headless on the virtual clock (the notice answered, every scene, the lucky-colour draw, then
# File, Exit), silent, measured as the largest resident set of the process.
#   bash bench/midi/card_memory.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
build="${1:-build/release}"
card="$build/card/korvane-card"
[[ -x "$card" ]] || { echo "card_memory: no $card; build the target korvane-card first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "card_memory: needs GNU time (Debian package time)" >&2; exit 1; }
script="8000:key:13;20000:key:13;60000:key:13;90000:key:13;110000:menu:File/Exit"
found=0
for sf in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  [[ -r "$sf" ]] || continue
  found=1
  peak=$(KORVANE_SOUNDFONT="$sf" KORVANE_AUDIO=null KORVANE_VIDEO=headless KORVANE_HEADLESS_SCRIPT="$script" \
         KORVANE_HEADLESS_ANSWERS=yes /usr/bin/time -f "%M" "$card" 2>&1 >/dev/null | tail -1)
  awk -v name="$(basename "$sf") ($(du -m "$sf" | cut -f1) MB)" -v kib="$peak" \
      'BEGIN { printf "%-40s %6.1f MiB peak (%d KiB)\n", name, kib / 1024, kib }'
done
[[ $found == 1 ]] || { echo "card_memory: no GM SoundFont in /usr/share/sounds/sf2" >&2; exit 1; }
