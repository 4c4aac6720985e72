#!/usr/bin/env bash
# One entry point for building, testing and the demo.
#   ./build.sh test    install what is missing, build both tiers, run all tests
#   ./build.sh demo    install, build, run a café session against the stand-in host
#   ./build.sh dll     build only the Windows side: qkRN.dll, the stand-ins
#                      (qkWrtLog.dll, qkHelperHost.exe) and the tools
#                      (qkCaller.exe, memtool.exe)
#   ./build.sh bench   build and run the benchmarks
#   ./build.sh package build/qkRN-<version>-win32.zip and its .sha256 (signed
#                      when QK_SIGN_PKCS12 and QK_SIGN_PASSWORD are set)
#   ./build.sh fuzz [SECONDS]  build the native tier, run every fuzz target
#                      SECONDS each (default 60), several at once
#   ./build.sh docs    write docs/exports.md again from the library's tables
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
  # The images that ship are built by the win32 thread model of the same gcc.
  command -v i686-w64-mingw32-g++-win32 >/dev/null || need+=(g++-mingw-w64-i686-win32)
  # The PE check of the package's images (tools/pecheck/pecheck.py).
  command -v python3 >/dev/null || need+=(python3)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
  command -v iconv >/dev/null || need+=(libc-bin)
  # The tools' console test runs them in a terminal of their own.
  command -v script >/dev/null || need+=(bsdutils)
  # The package: import libraries, the MSVC-ABI checks, signing, the zip.
  command -v clang >/dev/null || need+=(clang)
  command -v lld-link >/dev/null || need+=(lld)
  command -v llvm-dlltool >/dev/null || need+=(llvm)
  command -v i686-w64-mingw32-dlltool >/dev/null || need+=(binutils-mingw-w64-i686)
  command -v osslsigncode >/dev/null || need+=(osslsigncode)
  command -v openssl >/dev/null || need+=(openssl)
  command -v zip >/dev/null || need+=(zip)
  command -v unzip >/dev/null || need+=(unzip)
  [ -f /usr/share/i18n/charmaps/GBK.gz ] || need+=(locales)
  # The bindings' tests: Free Pascal (its i386-win32 cross compiler is built
  # from fpc-source; fpcmake comes with fp-utils, which fpc only recommends)
  # and Mono.
  command -v fpc >/dev/null || need+=(fpc)
  command -v fpcmake >/dev/null || need+=(fp-utils)
  compgen -G '/usr/share/fpcsrc/*/rtl' >/dev/null || need+=(fpc-source)
  command -v mcs >/dev/null || need+=(mono-mcs)
  command -v mono >/dev/null || need+=(mono-runtime)
  # The page of `qkCaller log --html` is opened in a real browser by the
  # tests (python3 reads its screenshot); the log benchmark takes its
  # memory figures with GNU time.
  command -v chromium >/dev/null || need+=(chromium)
  command -v python3 >/dev/null || need+=(python3)
  [ -x /usr/bin/time ] || need+=(time)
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

# build_native [TARGET...]: every target, or only those named.
build_native() {
  say "native build (ASan/UBSan)"
  cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build/native" -j "$jobs" --target "$@"
  else
    cmake --build "$build/native" -j "$jobs"
  fi
}

# docs/exports.md from the library's own tables (the tests check that the
# committed file is what they give).
write_docs() {
  build_native exportdoc
  "$build/native/bin/exportdoc" --def "$here/src/qkRN/qkRN.def" --out "$here/docs/exports.md"
  say "docs: wrote docs/exports.md"
}

# build_win32 [TARGET...]: every target, or only those named.
build_win32() {
  say "win32 build (mingw-w64 i686)"
  cmake -S . -B "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build "$build/win32" -j "$jobs" --target "$@"
  else
    cmake --build "$build/win32" -j "$jobs"
  fi
}

# What `./build.sh dll` builds: the library, the stand-ins and the tools.
dll_targets=(qkRN qkWrtLog qkHelperHost qkCaller memtool)

# ---- the README's commands, run by the test command
# One line per README command that is quick in a built tree: its word,
# "|", then the files (under the build folder) it must make. The test
# command removes those files, runs the command in a shell of its own and
# checks that they are back, so a documented command that is broken fails
# the test run.
quick_commands=(
  "dll | win32/bin/qkRN.dll win32/bin/qkWrtLog.dll win32/bin/qkHelperHost.exe win32/bin/qkCaller.exe win32/bin/memtool.exe"
  "package | qkRN-VERSION-win32.zip qkRN-VERSION-win32.zip.sha256"
  "docs | native/bin/exportdoc"
)
# The README's commands that take too long to run on every test run.
slow_commands=(test demo bench fuzz)

check_readme_commands() {
  say "the README's commands"
  local failed=0 word line files f known
  # Every command the README names is run here or named as slow.
  for word in $(grep -o '\./build\.sh [a-z][a-z]*' "$here/README.md" | awk '{print $2}' | sort -u); do
    known=0
    for line in "${quick_commands[@]}" "${slow_commands[@]}"; do
      [ "$(echo ${line%%|*})" = "$word" ] && known=1
    done
    if [ $known = 0 ]; then
      echo "README names ./build.sh $word, which build.sh neither checks nor lists as slow"
      failed=1
    fi
  done
  for line in "${quick_commands[@]}"; do
    word=$(echo ${line%%|*})
    files=${line#*|}
    files=${files//VERSION/$(package_version)}
    for f in $files; do rm -f "$build/$f"; done
    printf '   ./build.sh %s ... ' "$word"
    if ! QK_BUILD_DIR=$build "$here/build.sh" $word >"$build/readme-$word.log" 2>&1 </dev/null; then
      echo "FAIL (exit status; see $build/readme-$word.log)"
      tail -n 20 "$build/readme-$word.log"
      failed=1
      continue
    fi
    for f in $files; do
      if [ ! -e "$build/$f" ]; then
        echo "FAIL: $f was not made"
        failed=1
        continue 2
      fi
    done
    echo OK
  done
  return $failed
}

# ---- the release package: CPack installs what qkrn_package_files made
# (the project's install rules, as `cmake --install build/win32 --prefix DIR`
# does) and zips it; file times come from the commit.
package_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/win32/CMakeCache.txt"; }
make_package() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || true)
    # Not a git checkout: the time of the newest source file.
    [ -n "$SOURCE_DATE_EPOCH" ] || SOURCE_DATE_EPOCH=$(find "$here" -path "$build" -prune -o -type f \
        -printf '%T@\n' | sort -n | tail -1 | cut -d. -f1)
  fi
  export SOURCE_DATE_EPOCH
  local out=$build/win32/package-out name log=$build/win32/package.log
  rm -rf "$out"
  if ! cpack --config "$build/win32/CPackConfig.cmake" -B "$out" >"$log" 2>&1; then
    cat "$log" >&2
    echo "package: cpack failed" >&2
    return 1
  fi
  sed -n 's/^-- qkRN package: /package: /p' "$log"
  name=qkRN-$(package_version)-win32.zip
  cp "$out/$name" "$out/$name.sha256" "$build/"
  say "package: $build/$name ($(stat -c %s "$build/$name") bytes), sha256 $(cut -d' ' -f1 "$build/$name.sha256")"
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
  say "release package"
  make_package
  "$here/tests/package/package_test.sh" "$build" "$build/qkRN-$(package_version)-win32.zip"
  check_readme_commands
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
  dll) install_deps; build_win32 "${dll_targets[@]}" ;;
  docs) install_deps; write_docs ;;
  package)
    install_deps
    build_win32 qkrn_package_files
    make_package
    ;;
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
  *) echo "usage: $0 [test|demo|dll|bench|package|docs|fuzz [SECONDS]]" >&2; exit 2 ;;
esac
