#!/usr/bin/env bash
# Builds everything and runs every test: once plain (with the libFuzzer targets and the
# layout and lint checks), once under ASan and UBSan. Any warning fails the build here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# Most end-to-end tests wait on the door's own deadlines, not on a core: four at once
# even on two cores.
tests=$((jobs < 4 ? 4 : jobs))
# The libFuzzer targets are a third build of the whole tree: only where cores are to
# spare. Every corpus is replayed in both builds below either way.
libfuzzer=OFF
[ "$jobs" -ge 6 ] && libfuzzer=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVEX_WERROR=ON -DTOLVEX_LIBFUZZER=$libfuzzer
cmake --build build -j"$jobs"
bash scripts/check-style.sh build
ctest --test-dir build --output-on-failure -j"$tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVEX_SANITIZE=ON -DTOLVEX_WERROR=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$tests"
