#!/usr/bin/env bash
# Installs every Debian package the project needs and is missing. Nothing is fetched from
# anywhere but the Debian archive. Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  cmake ninja-build ccache g++ clang libclang-rt-14-dev clang-format pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # window, sound, MIDI
  libsdl2-dev libfluidsynth-dev timgm6mb-soundfont libasound2-dev
  # pictures and text
  libjpeg62-turbo-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  fonts-ipafont fonts-liberation fonts-urw-base35
  # recording to video
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev
  # card files (TOML)
  libtomlplusplus-dev
  # model import and export in the converter and viewer, texture formats into BMP
  libassimp-dev libsdl2-image-dev
  # benchmarks compare against pixman, OpenAL Soft, OSMesa and FFmpeg's own encoder; GNU time
  # measures the card's memory
  libpixman-1-dev libopenal-dev libosmesa6-dev ffmpeg time
  # tests that open a real window
  xvfb xauth libx11-dev
  # manual pages from the programs' --help, and the check of the Debian packages
  help2man lintian
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
