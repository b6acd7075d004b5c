#!/bin/sh
# The whole demo headless against real time: without output, and into a video file.
#   bench/host/run_demo_bench.sh BUILD_DIR [--video]
# Prints the virtual length of the run, the host time and the ratio (the run's own figure
# for the video case includes the encoder's share).
set -e
build=${1:?usage: run_demo_bench.sh BUILD_DIR [--video]}
exe="$build/veldrime"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

start=$(date +%s.%N)
"$exe" --headless --trace "$work/trace.jsonl" > /dev/null
end=$(date +%s.%N)
virtual=$(tail -1 "$work/trace.jsonl" | sed 's/^{"t":\([0-9]*\).*/\1/')
echo "$virtual $start $end" | awk '{ v = $1 / 1e6; h = $3 - $2;
  printf "headless, no output: %.0f s of the run in %.2f s: %.0fx real time\n", v, h, v / h }'

if [ "$2" = "--video" ]; then
  "$exe" --headless --video "$work/run.mp4" 2>&1 >/dev/null | grep frames
fi
