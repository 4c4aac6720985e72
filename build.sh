#!/usr/bin/env bash
# One entry point for building, testing and the demo.
#   ./build.sh test    install what is missing, build both tiers, run all tests
#   ./build.sh demo    install, build, run a café session against the stand-in host
#   ./build.sh dll     build only the Windows side (qkRN.dll and the stand-ins)
#   ./build.sh bench   build and run the benchmarks
#   ./build.sh fuzz [SECONDS]  build the native tier, run every fuzz target
#                      SECONDS each (default 60), several at once
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
build=${QK_BUILD_DIR:-$here/build}
jobs=${QK_JOBS:-$(nproc 2>/dev/null || echo 2)}
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

say() { printf '== %s\n' "$*"; }

# ---- what a fresh Debian machine lacks
install_deps() {
  local need=()
  command -v cmake >/dev/null || need+=(cmake)
  command -v g++ >/dev/null || need+=(g++)
  command -v make >/dev/null || need+=(make)
  command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix mingw-w64-i686-dev)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
  command -v iconv >/dev/null || need+=(libc-bin)
  [ -f /usr/share/i18n/charmaps/GBK.gz ] || need+=(locales)
  local wine_ok=1
  command -v wine >/dev/null || wine_ok=0
  dpkg -s wine32:i386 >/dev/null 2>&1 || wine_ok=0
  if [ ${#need[@]} -gt 0 ] || [ $wine_ok = 0 ]; then
    say "installing: ${need[*]} ${wine_ok/1/}$( [ $wine_ok = 0 ] && echo wine wine32:i386)"
    export DEBIAN_FRONTEND=noninteractive
    if [ $wine_ok = 0 ]; then
      dpkg --add-architecture i386
      need+=(wine wine32:i386)
    fi
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${need[@]}"
  fi
  # Wine takes its ANSI code page (936) from the locale.
  if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.gbk$'; then
    say "generating the zh_CN.GBK locale"
    localedef -i zh_CN -c -f GBK zh_CN.GBK || true
  fi
}

build_native() {
  say "native build (ASan/UBSan)"
  cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/native" -j "$jobs"
}

build_win32() {
  say "win32 build (mingw-w64 i686)"
  cmake -S . -B "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/win32" -j "$jobs" "$@"
}

# ---- one private Wine prefix, one wineserver for the whole run
wine_prefix() {
  if [ ! -f "$WINEPREFIX/.qk-ready" ]; then
    say "making the Wine prefix"
    rm -rf "$WINEPREFIX"
    LC_ALL=zh_CN.GBK wineboot -i >/dev/null 2>&1 || true
    LC_ALL=zh_CN.GBK wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qk-ready"
  fi
}
wine_up() {
  wine_prefix
  wineserver -p >/dev/null 2>&1 </dev/null &
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  # Start Wine's own background processes now, with their output going
  # nowhere: started by a test, they would hold the test runner's pipe open.
  LC_ALL=zh_CN.GBK wineboot -s >/dev/null 2>&1 </dev/null || true
  LC_ALL=zh_CN.GBK wine cmd /c exit >/dev/null 2>&1 </dev/null || true
}

run_tests() {
  install_deps
  build_native
  build_win32
  say "native tests"
  (cd "$build/native" && ctest --output-on-failure -j "$jobs")
  wine_up
  say "end-to-end tests under Wine"
  (cd "$build/win32" && ctest --output-on-failure -j "$jobs")
}

# ---- every registered fuzz test, run longer: the test's own command with
# its time raised. Prints per target the executions, libFuzzer's coverage
# (cov: edges, ft: features) and the corpus at the end.
run_fuzz() {
  local secs=$1 out=$build/native/fuzz-runs
  rm -rf "$out" && mkdir -p "$out"
  local cmds
  cmds=$(cd "$build/native" && ctest -N -V -R '^fuzz\.' | sed -n 's/^[0-9]*: Test command: //p')
  [ -n "$cmds" ] || { echo "no fuzz targets (is clang++ there?)" >&2; return 1; }
  say "fuzzing: $(echo "$cmds" | wc -l) targets, ${secs} s each, $jobs at a time"
  local names=() running=0 line name
  while IFS= read -r line; do
    eval "set -- $line"
    local bin=$1; shift
    name=$(basename "$bin")
    names+=("$name")
    local args=()
    for a in "$@"; do
      case $a in -max_total_time=*) args+=("-max_total_time=$secs") ;; *) args+=("$a") ;; esac
    done
    ( "$bin" -print_final_stats=1 "${args[@]}" >"$out/$name.log" 2>&1; echo $? >"$out/$name.rc" ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done <<<"$cmds"
  wait
  local failed=0
  printf '%-26s %12s %8s %8s %16s  %s\n' target executions cov ft corpus outcome
  for name in "${names[@]}"; do
    local log=$out/$name.log rc execs last cov ft corp outcome=clean
    rc=$(cat "$out/$name.rc" 2>/dev/null || echo 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[kKmM]*b\).*/\1/p' <<<"$last")
    if [ "$rc" != 0 ]; then outcome="FOUND A FAULT (exit $rc), see $log"; failed=1; fi
    printf '%-26s %12s %8s %8s %16s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$outcome"
  done
  return $failed
}

case "${1:-test}" in
  test) run_tests ;;
  dll) install_deps; build_win32 qkRN qkWrtLog qkHelperHost ;;
  demo)
    install_deps
    build_win32
    wine_up
    exec_demo=$here/demo/run-demo.sh
    if [ -x "$exec_demo" ]; then "$exec_demo" "$build/win32/bin"; else echo "no demo yet"; exit 1; fi
    ;;
  bench)
    install_deps
    build_native
    build_win32
    wine_up
    "$here/bench/run-bench.sh" "$build"
    ;;
  fuzz)
    secs=${2:-60}
    case $secs in '' | *[!0-9]*) echo "usage: $0 fuzz [SECONDS]" >&2; exit 2 ;; esac
    install_deps
    build_native
    run_fuzz "$secs"
    ;;
  *) echo "usage: $0 [test|demo|dll|bench|fuzz [SECONDS]]" >&2; exit 2 ;;
esac
