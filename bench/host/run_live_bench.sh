#!/bin/sh
# The window as a user runs it, on a virtual X display (Xvfb) with SDL's dummy sound device,
# which takes the sound at the real rate: the whole run from the menu (ENTER takes its
# defaults) to the end page, or its first SECONDS seconds.
#   bench/host/run_live_bench.sh BUILD_DIR [SECONDS]
# Prints the program's own figures (frames shown, shown late and passed over, audio underruns, the time to
# the first picture from the host's start and from the exec, its CPU use) and the peak resident
# memory. A whole run takes about 57 minutes. Needs xvfb-run, GNU time and python3 (Debian
# packages xvfb, time, python3).
set -e
build=${1:?usage: run_live_bench.sh BUILD_DIR [SECONDS]}
exe="$build/veldrime"
command -v xvfb-run > /dev/null && command -v python3 > /dev/null && [ -x /usr/bin/time ] ||
  { echo "run_live_bench: needs xvfb-run, python3 and /usr/bin/time (apt-get install xvfb python3 time)" >&2; exit 1; }
limit=
# SIGINT ends the run as a window close does, and --stats still reports.
[ -n "$2" ] && limit="timeout -s INT $2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The monotonic clock just before the exec, for the time from the exec to the first picture
# (the dynamic linking and everything before the host starts count too).
exec_timed='import os, sys, time
os.environ["VELDRIME_EXEC_NS"] = str(time.monotonic_ns())
os.execv(sys.argv[1], sys.argv[1:])'
status=0
SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" \
  $limit /usr/bin/time -q -f "peak resident memory: %M KB" -o "$work/time" \
  python3 -c "$exec_timed" "$exe" --stats --keys ENTER@wait,ENTER@wait,ENTER@wait > "$work/out" 2>&1 || status=$?
grep "^veldrime:" "$work/out" || { cat "$work/out"; exit 1; }
cat "$work/time"
# 130: the run was ended by the time limit's SIGINT.
[ "$status" -eq 0 ] || [ "$status" -eq 130 ] || exit "$status"
