#!/usr/bin/env bash
# One entry point for building, testing and the demo.
#   ./build.sh test    install what is missing, build both tiers, run all tests
#   ./build.sh demo    install, build, run a café session against the stand-in host
#   ./build.sh dll     build only the Windows side (qkRN.dll and the stand-ins)
#   ./build.sh bench   build and run the benchmarks
#   ./build.sh package build/qkRN-<version>-win32.zip and its .sha256 (signed
#                      when QK_SIGN_PKCS12 and QK_SIGN_PASSWORD are set)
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
}

case "${1:-test}" in
  test) run_tests ;;
  dll) install_deps; build_win32 --target qkRN qkWrtLog qkHelperHost ;;
  package)
    install_deps
    build_win32 --target qkrn_package_files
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
  *) echo "usage: $0 [test|demo|dll|bench|package]" >&2; exit 2 ;;
esac
