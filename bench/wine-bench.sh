#!/usr/bin/env bash
# The exports under Wine beside their bare system calls (bench_wine.exe),
# in a Windows build of its own. Called by run-bench.sh, with Wine's server
# already up (./build.sh bench starts it).
#   bench/wine-bench.sh BUILD_DIR
#
# Google Benchmark for mingw: Debian packages it for the host only, so its
# Debian source package is fetched with apt-get source (a deb-src entry made
# from this machine's own apt sources, in a private apt state under
# BUILD_DIR: the system's apt configuration is left as it is) and built with
# the project's mingw toolchain, once.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build folder}
shift
jobs=$(nproc 2>/dev/null || echo 2)
gb=$build/gbench-mingw
prefix=$gb/install

if [ ! -f "$prefix/lib/libbenchmark.a" ]; then
  echo "== Google Benchmark for mingw, from Debian's source package"
  command -v dpkg-source >/dev/null || apt-get install -y -q --no-install-recommends dpkg-dev
  apt=$gb/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$gb/src"
  # deb-src twins of the deb entries this machine already uses.
  : > "$apt/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" > "$apt/sources.list.d/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >> "$apt/sources.list" || true
  fi
  opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  apt-get "${opts[@]}" update -q >/dev/null
  (cd "$gb/src" && apt-get "${opts[@]}" source --download-only -q benchmark >/dev/null)
  dsc=$(ls "$gb"/src/benchmark_*.dsc | head -1)
  version=$(basename "$dsc" .dsc | sed 's/^benchmark_//; s/-[^-]*$//')
  rm -rf "$gb/tree"
  dpkg-source -x "$dsc" "$gb/tree" >/dev/null
  cmake -S "$gb/tree" -B "$gb/build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGIT_VERSION="$version" -DBUILD_SHARED_LIBS=OFF \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_ENABLE_INSTALL=ON -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$gb/build" -j "$jobs" >/dev/null
  cmake --install "$gb/build" >/dev/null
  echo "   Google Benchmark $version installed in $prefix"
fi

out=$build/bench-win32
echo "== Windows benchmark build: $out"
# The library as shipped (same build type), with the benchmark beside it.
cmake -S "$here" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQK_GBENCH_MINGW="$prefix" >/dev/null
cmake --build "$out" -j "$jobs" --target bench_wine
echo "== bench_wine (under Wine; medians of 5)"
cd "$out/bin"
"$here/cmake/wine-run.sh" bench_wine.exe --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
