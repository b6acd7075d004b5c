#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each from its seed corpus for a bounded time. Findings land in build-fuzz/findings;
# the script fails when any target crashed.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 25 s, all four targets)
#
# The module target starts from the small modules in fuzz/corpus/module and from the embedded
# module itself (built here, as the program embeds it) behind control bytes that pick every
# rate, every output routine and the jumps, with room to grow past the module's size.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-25}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(command_tail module keys options)
build=build-fuzz

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELDRIME_FUZZ=ON -DVELDRIME_SANITIZE=ON -DVELDRIME_BENCH=OFF -DVELDRIME_WERROR="${CI:+ON}" >/dev/null
fi
build_targets=("${targets[@]/#/fuzz_}")
for t in "${targets[@]}"; do [ "$t" != module ] || build_targets+=(vd_data_music); done
cmake --build "$build" -j "${FUZZ_JOBS:-8}" --target "${build_targets[@]}"

# The embedded module behind each control byte (rate = bits 0-2, routine = bits 3-4, jump =
# bit 5, the jump's order = bits 6-7 x 40).
module_seeds="$build/seeds/module"
module_max_len=0
if [[ " ${targets[*]} " == *" module "* ]]; then
  embedded="$build/gen/veldrime.mod"
  [ -s "$embedded" ] || { echo "fuzz: no embedded module at $embedded" >&2; exit 1; }
  rm -rf "$module_seeds"
  mkdir -p "$module_seeds"
  for control in 00 09 12 1b 24 6d b6 ff; do
    { printf "\\x$control"; cat "$embedded"; } >"$module_seeds/embedded-$control"
  done
  module_max_len=$(( $(stat -c %s "$embedded") + 1 + 4096 ))
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"        # grows with what the run finds; the seeds stay as they are
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  flags=()
  seeds=("fuzz/corpus/$t")
  if [ "$t" = module ]; then
    flags=(-max_len="$module_max_len")
    seeds+=("$module_seeds")
  fi
  echo "== fuzz_$t for ${seconds} s"
  if ! "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${flags[@]}" "$work" "${seeds[@]}" 2>"$build/fuzz_$t.log"; then
    failed+=("$t")
    tail -40 "$build/fuzz_$t.log"
  fi
  grep -E "^stat::number_of_executed_units|^Done|^#[0-9]+ *DONE" "$build/fuzz_$t.log" | tail -2 || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/findings)" >&2
  exit 1
fi
