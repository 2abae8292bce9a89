#!/usr/bin/env bash
# Runs every fuzz target under libFuzzer with ASan and UBSan for a while each and
# prints executions and crashes per target. Usage: bench/fuzz.sh [seconds per target] [jobs]
# Inputs found go to build-fuzz/corpus/<target>, crashing inputs to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-4}
command -v clang++ >/dev/null || { echo "fuzz.sh needs clang++ (libFuzzer)" >&2; exit 1; }
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVEX_SANITIZE=ON -DTOLVEX_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build-fuzz -j"$jobs" --target tvx_fuzzers >/dev/null
mkdir -p build-fuzz/crashes build-fuzz/logs

# One target for the given time; after a crash it starts again on what time is left.
run_target() {
  local name=$1 bin=build-fuzz/tests/fuzz/$1 end=$((SECONDS + seconds)) log
  mkdir -p "build-fuzz/corpus/$name"
  : >"build-fuzz/logs/$name.runs"
  while [ $SECONDS -lt $end ]; do
    log=build-fuzz/logs/$name.$SECONDS.log
    "$bin" -max_total_time=$((end - SECONDS)) -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$name-" \
      "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1 || true
    # The final stats, or the "Done N runs" line, or the last status line before a crash.
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' ||
      grep -o '^Done [0-9]* runs' "$log" | grep -o '[0-9]*' ||
      grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || echo 0)
    local crashed=0
    grep -q 'Test unit written to' "$log" && crashed=1
    echo "${runs:-0} $crashed" >>"build-fuzz/logs/$name.runs"
    [ $crashed -eq 1 ] || break
  done
}
export -f run_target
export seconds

targets=$(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//')
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_target {}'

total_runs=0 total_crashes=0
printf '%-24s %14s %8s\n' target executions crashes
for name in $targets; do
  read -r runs crashes < <(awk '{r += $1; c += $2} END {print r + 0, c + 0}' \
    "build-fuzz/logs/$name.runs")
  printf '%-24s %14d %8d\n' "$name" "$runs" "$crashes"
  total_runs=$((total_runs + runs))
  total_crashes=$((total_crashes + crashes))
done
printf '%-24s %14d %8d\n' total "$total_runs" "$total_crashes"
if [ "$total_crashes" -gt 0 ]; then
  echo "crashing inputs (hex):"
  for f in build-fuzz/crashes/*; do
    [ -f "$f" ] && echo "$f: $(xxd -p "$f" | tr -d '\n')"
  done
fi
