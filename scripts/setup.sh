#!/usr/bin/env bash
# Installs the Debian packages veldrime needs (only those missing) and builds it.
#   scripts/setup.sh [build-dir] [extra cmake options...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libfreetype-dev
  libgtest-dev googletest libbenchmark-dev libstb-dev
  fonts-dejavu-core fonts-liberation2 console-setup-linux hershey-fonts-data
  libopenmpt-dev ffmpeg sox
  emscripten node-acorn binaryen chromium python3
)
# More packages for particular jobs (CI's fuzzing needs clang), space-separated.
read -r -a extra_packages <<< "${VELDRIME_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc 2>/dev/null || echo 2)"
extra=()
# Continuous integration treats every compiler warning as an error.
[ "${CI:-}" = "true" ] && extra+=(-DVELDRIME_WERROR=ON)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "${extra[@]}" "$@"
cmake --build "$build" -j "$jobs"
