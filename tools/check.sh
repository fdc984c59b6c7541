#!/usr/bin/env bash
# The checking build: one clang tree with address and undefined-behaviour
# checking that holds the unit tests and the fuzz targets (no benchmarks).
# Runs every test there, then each fuzz target for FUZZ_SECONDS (default 60),
# two at a time. Exits non-zero on any failure, crash, leak, time-out or
# memory overrun. Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build_dir=${KX_CHECK_DIR:-$root/build-check}
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

# Undefined behaviour fails a run as a crash does; leaks are checked at exit.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Check \
  -DCMAKE_CXX_FLAGS_CHECK="-O1 -gline-tables-only" -DKX_SANITIZE=address,undefined -DKX_BUILD_FUZZ=ON \
  -DKX_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build_dir"

QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

# Each target: its seed corpus plus what it finds (kept out of the repository),
# one job, the limits of a failure, the final figures in its log.
fuzz_out=$build_dir/fuzz-runs
rm -rf "$fuzz_out"
mkdir -p "$fuzz_out"
run_target() {
  local name=$1 dict=()
  if [ -f "$root/fuzz/dict/$name.dict" ]; then dict=(-dict="$root/fuzz/dict/$name.dict"); fi
  mkdir -p "$fuzz_out/$name/corpus"
  (cd "$fuzz_out/$name" && "$build_dir/fuzz/fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=5 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "${dict[@]}" \
    corpus "$root/fuzz/corpus/$name" >"$fuzz_out/$name/log" 2>&1)
}
targets=()
for program in "$build_dir"/fuzz/fuzz_*; do
  if [ -f "$program" ] && [ -x "$program" ]; then targets+=("${program##*/fuzz_}"); fi
done
failed=()
for ((i = 0; i < ${#targets[@]}; i += jobs)); do
  pids=()
  for name in "${targets[@]:i:jobs}"; do
    run_target "$name" &
    pids+=("$!:$name")
  done
  for entry in "${pids[@]}"; do
    name=${entry#*:}
    if wait "${entry%%:*}"; then status=ok; else status=FAILED; failed+=("$name"); fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_out/$name/log" | tail -1)
    echo "fuzz $name: $status, ${runs:-?} executions in ${fuzz_seconds} s"
  done
done
for name in "${failed[@]}"; do
  echo "---- fuzz $name (log: $fuzz_out/$name/log)"
  tail -60 "$fuzz_out/$name/log"
done
((${#failed[@]} == 0))
