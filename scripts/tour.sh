#!/usr/bin/env bash
# The picture tour: the card's four scenes, the 3D demo, a sample model in kvxview, the controls and a
# sprite-effects frame, each taken from a headless run (virtual clock, fixed draw of colours),
# so the same build writes the same pictures; and a ten-second WebM clip of the card. Needs the
# release build (KV_TOUR_BUILD names another build folder).
# Usage: scripts/tour.sh [OUTPUT-FOLDER]   writes the pictures (default docs/images)
#        scripts/tour.sh --check           writes them aside and compares them with docs/images
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KV_TOUR_BUILD:-$root/build/release}"
check=""
if [ "${1:-}" = "--check" ]; then
  check="$root/docs/images"
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
else
  out="${1:-$root/docs/images}"
  mkdir -p "$out"
  out="$(cd "$out" && pwd)"
fi
for program in card/korvane-card tools/kv3ddemo/kv3ddemo tools/kvxconv/kvxconv tools/kvxview/kvxview \
               tools/controlsdemo/controlsdemo tools/drawdemo/drawdemo; do
  [ -x "$build/$program" ] || { echo "tour: no $build/$program (cmake --build --preset release)" >&2; exit 1; }
done
export KORVANE_VIDEO=headless KORVANE_AUDIO=null KORVANE_MIDI_OUT=null KORVANE_SEED=2027
unset KORVANE_DISABLE KORVANE_DISPLAY_BPP KORVANE_D3D_THREADS

# The card: Enter after the statements, the pictures at fixed moments of each scene.
KORVANE_HEADLESS_SCRIPT="2150:capture:$out/card-1-logo.png;6000:key:13;8500:capture:$out/card-2-statement.png;9000:key:13;59500:capture:$out/card-3-greeting.png;60000:key:13;69000:capture:$out/card-4-lucky-colour.png;70000:key:27" \
  "$build/card/korvane-card" >/dev/null
"$build/tools/kv3ddemo/kv3ddemo" --frames 90 --screenshot "$out/kv3ddemo.png" >/dev/null
models="$(mktemp -d)"
"$build/tools/kvxconv/kvxconv" --samples "$models" >/dev/null
"$build/tools/kvxview/kvxview" --frames 5 --screenshot "$out/kvxview-pot.png" "$models/pot.obj" >/dev/null
rm -rf "$models"
"$build/tools/controlsdemo/controlsdemo" --screenshot "$out/controls.png" >/dev/null
"$build/tools/drawdemo/drawdemo" --frames 90 --transition blend --screenshot "$out/sprite-effects.png" >/dev/null

if [ -z "$check" ]; then
  # Ten seconds of the card with its sound, as --record makes it (not compared: encoders may
  # differ from one FFmpeg to the next).
  KORVANE_HEADLESS_SCRIPT="6000:key:13;10000:close" "$build/card/korvane-card" --record "$out/card.webm" >/dev/null 2>&1
  ls "$out"
  exit 0
fi
stale=()
for picture in "$out"/*.png; do
  name="$(basename "$picture")"
  cmp -s "$picture" "$check/$name" || stale+=("$name")
done
for picture in "$check"/*.png; do
  [ -e "$out/$(basename "$picture")" ] || stale+=("$(basename "$picture") (no longer made)")
done
if [ ${#stale[@]} -gt 0 ]; then
  echo "tour: these pictures in docs/images differ from what the programs show now: ${stale[*]}"
  echo "tour: look at them, and regenerate with: bash scripts/tour.sh"
  exit 1
fi
echo "tour: the $(ls "$out" | wc -l) pictures in docs/images are what the programs show"
