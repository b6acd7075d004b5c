#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each from its seed corpus for a bounded time. Findings land in build-fuzz/findings;
# the script fails when any target crashed.
#
#   fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]     (default 25 s, all four targets)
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
cmake --build "$build" -j "${FUZZ_JOBS:-8}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"        # grows with what the run finds; the seeds stay as they are
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  echo "== fuzz_$t for ${seconds} s"
  if ! "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" 2>"$build/fuzz_$t.log"; then
    failed+=("$t")
    tail -40 "$build/fuzz_$t.log"
  fi
  grep -E "^stat::number_of_executed_units|^Done|^#[0-9]+ *DONE" "$build/fuzz_$t.log" | tail -2 || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/findings)" >&2
  exit 1
fi
