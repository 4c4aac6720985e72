#!/usr/bin/env bash
# The benchmarks, in a native build of their own: optimised, without the
# sanitizers of the test build. One line per benchmark program below.
#   bench/run-bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=$build/bench-native
jobs=$(nproc 2>/dev/null || echo 2)

echo "== benchmark build (Release, no sanitizers): $out"
cmake -S "$here" -B "$out" -DCMAKE_BUILD_TYPE=Release -DQK_SANITIZE=OFF >/dev/null

run_bench() {
  local target=$1
  shift
  cmake --build "$out" -j "$jobs" --target "$target"
  echo "== $target"
  "$out/bin/$target" "$@"
}

run_bench bench_member --benchmark_counters_tabular=true
run_bench bench_writelog

# The exports under Wine, in a Windows build of their own.
"$here/bench/wine-bench.sh" "$build"

# qkCaller log on logs of 50 MB, 250 MB and 1 GB, beside main's.
"$here/bench/log-bench.sh" "$build"
