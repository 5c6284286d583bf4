#!/usr/bin/env bash
# Installs a build of the project into a fresh prefix inside it and builds two small programs
# against the installed package, as a user would: tests/package/find_package (CMake,
# find_package, a tune embedded with korvane_add_resources) and the same main.cpp built with
# pkg-config and the compiler alone. Both play their tune on the null MIDI output; then the
# installed kvmidiplay plays it and the installed card runs headless until Escape, once recording.
# Usage: scripts/check-package.sh BUILD-FOLDER
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$build/package-check"
prefix="$work/prefix"
rm -rf "$work"
cmake --install "$build" --prefix "$prefix" >/dev/null
export KORVANE_MIDI_OUT=null KORVANE_AUDIO=null

cmake -S "$root/tests/package/find_package" -B "$work/find_package" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find_package"
"$work/find_package/tune_player"

pcdir="$(dirname "$(find "$prefix" -name korvane.pc -print -quit)")"
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs korvane-midi)"
# The prefix is not one the loader searches: the program names it for shared libraries.
# shellcheck disable=SC2086
"${CXX:-c++}" -std=c++20 -O1 "$root/tests/package/find_package/main.cpp" $flags \
  -Wl,-rpath,"$(dirname "$pcdir")" -o "$work/pkg_config_player"
"$work/pkg_config_player" "$root/tests/package/tune.mid"
# Without its tune the example says why and fails, instead of aborting.
status=0
(cd "$work" && ./pkg_config_player >"$work/no-tune.log" 2>&1) || status=$?
if [ "$status" -ne 1 ] || ! grep -q "^tune_player: cannot play TUNE:" "$work/no-tune.log"; then
  echo "the example without its tune exited $status:"; cat "$work/no-tune.log"; exit 1
fi

# The installed programs, on the installed libraries.
"$prefix/bin/kvmidiplay" "$root/tests/package/tune.mid"
KORVANE_VIDEO=headless KORVANE_HEADLESS_SCRIPT=2500:key:27 "$prefix/bin/korvane-card" \
  >"$work/card.log" 2>&1 || { cat "$work/card.log"; exit 1; }
# The installed card records through the encoder module installed with the libraries.
KORVANE_VIDEO=headless KORVANE_HEADLESS_SCRIPT=2500:key:27 "$prefix/bin/korvane-card" \
  --record "$work/card.mp4" >"$work/card-record.log" 2>&1 || { cat "$work/card-record.log"; exit 1; }
[ -s "$work/card.mp4" ] || { echo "the installed card recorded nothing"; cat "$work/card-record.log"; exit 1; }
echo "installed programs ran"
