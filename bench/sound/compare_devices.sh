#!/bin/sh
# compare_devices.sh OLD_EXE NEW_EXE COMPARE_WAV [LIMIT]: one whole pass of the song
# (--headless --music --wav) through every device, mixing rate and audio filter with both
# executables, compared sample by sample with compare_wav (LIMIT: the largest difference allowed,
# default 1). One line a run; exits 1 when any run differs by more than LIMIT.
#
#   sh bench/sound/compare_devices.sh /path/old/veldrime build/veldrime build/compare_wav
set -u
[ $# -ge 3 ] || { echo "usage: compare_devices.sh OLD_EXE NEW_EXE COMPARE_WAV [LIMIT]" >&2; exit 2; }
old=$1 new=$2 cmp=$3 limit=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for device in sb lpt1 lpt2 speaker; do
  for rate in 20 16 12 8 4; do
    for filter in authentic off; do
      set -- --headless --music --device "$device" --rate "$rate" --audio-filter "$filter"
      "$old" "$@" --wav "$work/old.wav" > /dev/null 2>&1 &
      "$new" "$@" --wav "$work/new.wav" > /dev/null 2>&1
      wait
      printf '%-8s %2s kHz %-9s ' "$device" "$rate" "$filter"
      "$cmp" "$work/old.wav" "$work/new.wav" "$limit" || status=1
    done
  done
done
exit $status
