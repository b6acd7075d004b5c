#!/bin/sh
# A picture of each section for the README, made by the program itself:
#   doc/pictures.sh BUILD_DIR [OUT_DIR]     (OUT_DIR defaults to doc/pictures)
# Each section is reached with --skip-to, as a user pressing SPACE would, and shown some
# seconds after it begins, stretched to 4:3 as the monitor showed it.
set -e
exe="${1:?usage: pictures.sh BUILD_DIR [OUT_DIR]}/veldrime"
out="${2:-$(dirname "$0")/pictures}"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shoot() {  # section, retraces after its start
  section=$1; after=$2
  skip=""
  [ "$section" != opening ] && skip="--skip-to $section"
  rm -f "$work"/*.png
  # shellcheck disable=SC2086
  "$exe" --headless $skip --until "section:$section+$((after + 1))f" \
    --frames "$work" --frame-list "section:$section+${after}f" --aspect > /dev/null
  mv "$work"/frame-*-4x3.png "$out/$section.png"
  echo "$out/$section.png"
}

shoot opening 900
shoot planes 400
shoot starfield 900
shoot fakeend 600
shoot flash 40
shoot scroller 200
shoot jelly 1200
shoot objects 900
shoot finale 900
shoot endscroller 1800
