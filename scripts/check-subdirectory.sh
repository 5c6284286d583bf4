#!/usr/bin/env bash
# Builds tests/package/add_subdirectory, a program that adds this tree with add_subdirectory and
# links only Korvane::Midi, as a user would: only the libraries it links are built (no 3D, no
# drawing, no programs, no tests), and it plays its embedded tune on the null MIDI output.
# Usage: scripts/check-subdirectory.sh WORK-FOLDER
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mkdir -p "$1"
work="$(cd "$1" && pwd)/add_subdirectory"
rm -rf "$work"
cmake -S "$root/tests/package/add_subdirectory" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work"
built="$(find "$work" -name 'libkorvane-*.a' -printf '%f\n' | sort | tr '\n' ' ')"
echo "built: $built"
for unwanted in libkorvane-3d.a libkorvane-draw.a libkorvane-tatelabel.a; do
  case " $built " in *" $unwanted "*) echo "add_subdirectory built $unwanted, which the program does not link"; exit 1 ;; esac
done
if find "$work" -name test_midi -o -name kvmidiplay -o -name korvane-card | grep -q .; then
  echo "add_subdirectory built programs or tests"; exit 1
fi
KORVANE_MIDI_OUT=null KORVANE_AUDIO=null "$work/tune_player"
