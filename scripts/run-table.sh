#!/usr/bin/env bash
# A table of headless runs whose traces, sound and frames are hashed, to show that a change
# alters nothing (or exactly what it meant to alter).
#
#   scripts/run-table.sh BUILD OUT [FILTER]   run the table with BUILD/veldrime, hashes into OUT
#   scripts/run-table.sh --compare A B        compare two such directories, row by row
#   scripts/run-table.sh --list               the runs and their options
#
# The rows: every processor class on both adapters through the whole demo; every section from
# its own start on both adapters; every device at four mixing rates through the starfield; the
# music alone on each device. FILTER (an extended regular expression) picks rows by name.
# Each run is bounded (--until and a time limit), so a hang shows as a row, not a stuck table.
set -euo pipefail

cases() {
    local cpu adapter section device rate
    for cpu in at10 at20 386sx 386dx 486; do
        for adapter in ega vga; do
            echo "whole-$cpu-$adapter|--cpu $cpu --adapter $adapter --until 250000f --frames-every 3000"
        done
    done
    for section in opening planes starfield fakeend flash scroller jelly objects finale endscroller; do
        for adapter in ega vga; do
            echo "section-$section-$adapter|--adapter $adapter --skip-to $section --until section:$section+700f --frames-every 50"
        done
    done
    for device in sb lpt1 lpt2 speaker; do
        for rate in 20 12 4 none; do
            echo "device-$device-$rate|--device $device --rate $rate --lpt2 278 --skip-to starfield --until section:starfield+900f --frames-every 300"
        done
        echo "music-$device|--music --device $device --lpt2 278 --until 30000ms --frames-every 600"
    done
}

if [ "${1:-}" = "--list" ]; then
    cases | tr '|' '\t'
    exit 0
fi

if [ "${1:-}" = "--compare" ]; then
    a="$2" b="$3" differ=0 same=0
    for f in "$a"/*.row; do
        name=$(basename "$f" .row)
        if [ ! -f "$b/$name.row" ]; then
            echo "only in $a: $name"; differ=$((differ + 1)); continue
        fi
        if cmp -s "$f" "$b/$name.row"; then
            same=$((same + 1))
        else
            differ=$((differ + 1))
            echo "differs: $name"
            diff <(tr ' ' '\n' <"$f") <(tr ' ' '\n' <"$b/$name.row") | grep '^[<>]' | sed 's/^/    /' || true
        fi
    done
    echo "$same identical, $differ different"
    [ "$differ" -eq 0 ]
    exit
fi

build="${1:?usage: run-table.sh BUILD OUT [FILTER]}"
out="${2:?usage: run-table.sh BUILD OUT [FILTER]}"
filter="${3:-.}"
exe="$build/veldrime"
[ -x "$exe" ] || { echo "run-table: no executable $exe" >&2; exit 2; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_one() {
    local exe="$1" out="$2" work="$3" line="$4"
    local name="${line%%|*}" options="${line#*|}"
    local dir="$work/$name"
    mkdir -p "$dir/frames"
    local status=0
    # shellcheck disable=SC2086
    SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy timeout 300 "$exe" --headless $options \
        --trace "$dir/trace.jsonl" --trace-rows --wav "$dir/sound.wav" --frames "$dir/frames" \
        >"$dir/stdout" 2>"$dir/stderr" </dev/null || status=$?
    local trace wav frames count
    trace=$(sha256sum <"$dir/trace.jsonl" | cut -c1-16)
    wav=$( [ -f "$dir/sound.wav" ] && sha256sum <"$dir/sound.wav" | cut -c1-16 || echo none)
    count=$(find "$dir/frames" -name '*.png' | wc -l)
    frames=$(cd "$dir/frames" && find . -name '*.png' | sort | xargs -r sha256sum | sha256sum | cut -c1-16)
    local last
    last=$(tail -n 1 "$dir/trace.jsonl" | grep -o '"frame":[0-9]*' | cut -d: -f2)
    echo "status=$status lastframe=${last:-0} trace=$trace wav=$wav frames=$count:$frames" >"$out/$name.row"
    printf '%-28s %s\n' "$name" "$(cat "$out/$name.row")"
    rm -rf "$dir"
}
export -f run_one

cases | grep -E "^[^|]*($filter)" | xargs -d '\n' -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ "$exe" "$out" "$work" {}
