#!/bin/sh
# Every speed figure of the project in one table, each against its reference measured in the
# same run, so the gain of a change shows in one line:
#
#   sh bench/figures.sh BUILD_DIR [--quick] [--only NAMES]
#
# Columns: measure, value, reference, ratio, goal, and whether the goal is met.
#   headless     the whole run headless, no output, against real time (median of 5 runs)
#   486          the 486 profile in the starfield (skipped to, up to 50 s of virtual time),
#                headless and so unpaced: the host's cost follows the emulated processor
#                (median of 3)
#   live-cpu     the window under Xvfb for 120 s, all threads: CPU time against real time,
#                and under it the parts --stats gives (the window, the PC, the audio device's own)
#   live-switch  the same run's context switches (voluntary and not, all threads) a second
#   live-silent  the window as live-cpu, with no sound device: the PC on a thread of its own,
#                held to the wall clock; with either, where BUILD_DIR has bench_host, the
#                machine's own cost of waking a window once a frame (a floor, not a goal)
#   sound        the soundtrack alone (--music --wav, Sound Blaster at 20 kHz, one whole pass):
#                CPU time against openmpt123 --render of the exported module (best of 3 each,
#                the two taken by turns on one processor, as a shared machine's processors
#                differ in speed from one moment to the next; in a whole table the three pairs
#                are spread over it, one before the first figure, one after the window's, one in
#                its own place, as its slow stretches last minutes and would take all three)
#   video        the whole run into a video file on 4 processors, against real time
# --quick shortens every stretch (one run each; the headless run its first 600 s; the starfield
# to 30 s; the window 20 s; the video the first 120 s; the sound is always a whole pass) and
# says so on every line it shortens.
# --only takes a comma-separated list of the names above.
# Needs: /usr/bin/time (time); for live-*, xvfb-run (xvfb, xauth); for sound, openmpt123; for
# video, ffmpeg and taskset (util-linux). A figure whose tool is missing is reported as skipped.
set -eu
build=${1:?usage: figures.sh BUILD_DIR [--quick] [--only NAMES]}
shift
quick=0
only=headless,486,live-cpu,live-switch,live-silent,sound,video
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --only) only=${2:?--only needs a list}; shift ;;
    *) echo "figures: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
exe="$build/veldrime"
[ -x "$exe" ] || { echo "figures: no executable $exe" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "figures: needs GNU time (apt-get install time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wanted() { case ",$only," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
if [ "$quick" = 1 ]; then
  runs=1 sound_runs=1 star_until=30 live_seconds=20 video_until="--until 120000ms" note=" (quick)"
else
  runs=5 sound_runs=3 star_until=50 live_seconds=120 video_until= note=
fi

# The sound's pairs of runs, ours then theirs (see above); sound_try runs one when the figure is
# wanted and can be had.
sound_tries=0
pin=
# the last processor this script may run on
command -v taskset > /dev/null &&
  pin="taskset -c $(awk '/^Cpus_allowed_list/ { n = split($2, a, /[,-]/); print a[n] }' /proc/self/status)"
cpu() {  # FILE COMMAND...: the CPU time (user + system) of one run, appended to FILE
  out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$work/t" "$@" > /dev/null 2>&1
  awk '{ print $1 + $2 }' "$work/t" >> "$out"
}
sound_try() {
  wanted sound && command -v openmpt123 > /dev/null || return 0
  [ "$sound_tries" -lt "$sound_runs" ] || return 0
  if [ "$sound_tries" = 0 ]; then
    "$exe" --export-module "$work/m.mod" > /dev/null
    : > "$work/ours"
    : > "$work/theirs"
  fi
  cpu "$work/ours" $pin "$exe" --headless --music --device sb --rate 20 --wav "$work/ours.wav"
  cpu "$work/theirs" $pin openmpt123 --quiet --render --output-type wav --no-float --force "$work/m.mod"
  sound_tries=$((sound_tries + 1))
}
# least-most of a file of numbers
spread() { sort -g "$1" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

printf '%-44s %-30s %-24s %-18s %-9s %s\n' measure value reference ratio goal met
sound_try
# line MEASURE VALUE REFERENCE RATIO GOAL MET
line() { printf '%-44s %-30s %-24s %-18s %-9s %s\n' "$1" "$2" "$3" "$4" "$5" "$6"; }
skip() { line "$1" "skipped: $2" - - "$3" -; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The virtual length of a traced run, in seconds.
virtual_seconds() { tail -n 1 "$1" | sed 's/^{"t":\([0-9]*\).*/\1/' | awk '{ print $1 / 1e6 }'; }
# A headless run against real time: prints "VIRTUAL HOST RATIO". VIRTUAL is the run's --until in
# seconds, or empty for a run to its end (then it is the time of the trace's last event, the
# end page).
timed_run() {
  until=$1
  shift
  rm -f "$work/trace.jsonl"
  start=$(date +%s.%N)
  if [ -n "$until" ]; then
    "$exe" --headless --until "${until}000ms" "$@" > /dev/null 2>&1
    v=$until
  else
    "$exe" --headless --trace "$work/trace.jsonl" "$@" > /dev/null 2>&1
    v=$(virtual_seconds "$work/trace.jsonl")
  fi
  end=$(date +%s.%N)
  echo "$v $start $end" | awk '{ h = $3 - $2; printf "%.1f %.3f %.1f\n", $1, h, $1 / h }'
}
# VALUE GOAL: "yes" if VALUE >= GOAL ("min") or <= GOAL ("max").
met() { echo "$1 $2 $3" | awk '{ ok = ($3 == "min") ? $1 >= $2 : $1 <= $2; print ok ? "yes" : "no" }'; }

against_real_time() {  # NAME GOAL RUNS UNTIL_SECONDS|"" ARGS...
  name=$1 goal=$2 n=$3 limit=$4
  shift 4
  : > "$work/ratios"
  i=0
  while [ $i -lt "$n" ]; do
    timed_run "$limit" "$@" > "$work/one"
    cat "$work/one" >> "$work/ratios"
    i=$((i + 1))
  done
  r=$(awk '{ print $3 }' "$work/ratios" | median)
  range=$(awk 'NR == 1 { lo = hi = $3 } { if ($3 < lo) lo = $3; if ($3 > hi) hi = $3 } END { if (lo != hi) printf " (%.0f-%.0f)", lo, hi }' "$work/ratios")
  v=$(awk '{ print $1 }' "$work/ratios" | median)
  h=$(awk '{ print $2 }' "$work/ratios" | median)
  line "$name$note" "${v} s in ${h} s" "real time" "$(printf '%.0fx' "$r")$range" ">= ${goal}x" "$(met "$r" "$goal" min)"
}

if wanted headless; then
  if [ "$quick" = 1 ]; then
    against_real_time "headless, no output, first 600 s" 2000 "$runs" 600
  else
    against_real_time "headless, no output, whole run (median of $runs)" 2000 "$runs" ""
  fi
fi

if wanted 486; then
  # The starfield begins 2.5 s into a run that skips to it; the setting up before is a few
  # hundredths of a second of host time.
  against_real_time "486, starfield to ${star_until} s, unpaced" 600 "$((runs > 3 ? 3 : runs))" "$star_until" \
    --cpu 486 --skip-to starfield
fi

# live_run AUDIO_DRIVER: the window under Xvfb for live_seconds with SDL's audio driver named
# (GNU time's figures cover every thread of the program; SIGINT ends it as a window close
# does). Leaves time's "%e %U %S %w %c" in $work/live and the output in $work/live.out; false
# when the window did not run.
live_run() {
  rm -f "$work/live" "$work/live.out"
  SDL_AUDIODRIVER=$1 xvfb-run -a -s "-screen 0 1280x1024x24" timeout -s INT "$live_seconds" \
    /usr/bin/time -f "%e %U %S %w %c" -o "$work/live" \
    "$exe" --stats --keys ENTER@wait,ENTER@wait,ENTER@wait > "$work/live.out" 2>&1 || true
  [ -s "$work/live" ] && tail -n 1 "$work/live" | grep -q '^[0-9.]* [0-9.]* [0-9.]* [0-9]* [0-9]*$'
}
# live_cpu NAME: the CPU line of the last live_run, and the parts its --stats line gives.
live_cpu() {
  set -- "$1" $(tail -n 1 "$work/live")
  cpu=$(echo "$2 $3 $4" | awk '{ printf "%.2f", 100 * ($2 + $3) / $1 }')
  line "$1$note" "$(echo "$3 $4" | awk '{ printf "%.2f s CPU", $1 + $2 }')" \
    "$(printf '%.1f s real time' "$2")" "${cpu} %" "<= 2 %" "$(met "$cpu" 2 max)"
  # The same run's --stats line says which thread took it (each against real time).
  threads=$(sed -n 's/.*of one core (\(window [^)]*\)).*/\1/p' "$work/live.out" | tail -n 1)
  [ -n "$threads" ] && line "  of it, by part" "$threads" "real time" - - -
}

if wanted live-cpu || wanted live-switch; then
  if ! command -v xvfb-run > /dev/null; then
    wanted live-cpu && skip "live window, CPU" "no xvfb-run" "<= 2 %"
    wanted live-switch && skip "live window, context switches" "no xvfb-run" "<= 100 /s"
  elif live_run dummy; then
    wanted live-cpu && live_cpu "live window, ${live_seconds} s, CPU, all threads"
    if wanted live-switch; then
      set -- $(tail -n 1 "$work/live")
      rate=$(echo "$1 $4 $5" | awk '{ printf "%.0f", ($2 + $3) / $1 }')
      line "live window, ${live_seconds} s, context switches$note" "$4 voluntary, $5 not" \
        "$(printf '%.1f s real time' "$1")" "${rate} /s" "<= 100 /s" "$(met "$rate" 100 max)"
    fi
  else
    wanted live-cpu && skip "live window, CPU" "the window did not run (see below)" "<= 2 %"
    wanted live-switch && skip "live window, context switches" "the window did not run" "<= 100 /s"
    sed 's/^/    /' "$work/live.out" | tail -n 5
  fi
fi

sound_try

# The machine's floor under the window's part: its kernel's cost of one wake-up a frame with a
# request to a display server and its answer (bench_host's frameWakeUp), at 60 pictures a second.
if { wanted live-cpu || wanted live-silent; } && [ -x "$build/bench_host" ]; then
  us=$("$build/bench_host" --benchmark_filter='^frameWakeUp' --benchmark_format=csv 2> /dev/null |
    awk -F, '$1 ~ /frameWakeUp/ { print $4 }')
  if [ -n "$us" ]; then
    line "  the machine: a frame's wake-up (no goal)" "$(printf '%.0f us CPU each' "$us")" "60 a second" \
      "$(echo "$us" | awk '{ printf "%.2f %% of a core", $1 * 60 / 1e4 }')" - -
  fi
fi

if wanted live-silent; then
  # With no sound device (an audio driver SDL does not have): the PC's own thread holds it to
  # the wall clock.
  if ! command -v xvfb-run > /dev/null; then
    skip "live window, no sound device, CPU" "no xvfb-run" "<= 2 %"
  elif live_run none; then
    live_cpu "live window, no sound device, ${live_seconds} s, CPU"
  else
    skip "live window, no sound device, CPU" "the window did not run (see below)" "<= 2 %"
    sed 's/^/    /' "$work/live.out" | tail -n 5
  fi
fi

if wanted sound; then
  if command -v openmpt123 > /dev/null; then
    # Ours and theirs by turns, so that both meet the machine's moments alike; the least of each.
    while [ "$sound_tries" -lt "$sound_runs" ]; do sound_try; done
    ours=$(sort -g "$work/ours" | head -n 1)
    theirs=$(sort -g "$work/theirs" | head -n 1)
    ratio=$(echo "$ours $theirs" | awk '{ printf "%.2f", $1 / $2 }')
    line "sound alone, 48 kHz, SB 20 kHz, whole pass" "${ours} s CPU" "openmpt123 ${theirs} s" "${ratio}x" "<= 0.5x" "$(met "$ratio" 0.5 max)"
    [ "$sound_runs" -gt 1 ] && line "  each, least-most of $sound_runs" "$(spread "$work/ours") s" "$(spread "$work/theirs") s" - - -
  else
    skip "sound alone, 48 kHz, SB 20 kHz" "no openmpt123" "<= 0.5x"
  fi
fi

if wanted video; then
  if command -v ffmpeg > /dev/null && command -v taskset > /dev/null; then
    # shellcheck disable=SC2086
    taskset -c 0-3 "$exe" --headless --video "$work/run.mp4" $video_until > /dev/null 2> "$work/video.err" || true
    # "FILE: N frames, V s of the run in H s (Rx real time; the encoder's share E%)"
    set -- $(sed -n 's/.*: \([0-9]*\) frames, \([0-9.]*\) s of the run in \([0-9.]*\) s.*share \([0-9.]*\)%.*/\2 \3 \4/p' "$work/video.err")
    if [ $# -eq 3 ]; then
      ratio=$(echo "$1 $2" | awk '{ printf "%.1f", $1 / $2 }')
      what="video, 4 processors, whole run"
      [ -n "$video_until" ] && what="video, 4 processors, first 120 s"
      line "$what$note" "${1} s in ${2} s (enc. $3 %)" "real time" "${ratio}x" ">= 30x" "$(met "$ratio" 30 min)"
    else
      skip "video, 4 processors" "the run reported no figures" ">= 30x"
      sed 's/^/    /' "$work/video.err" | tail -n 5
    fi
  else
    skip "video, 4 processors" "no ffmpeg or taskset" ">= 30x"
  fi
fi
