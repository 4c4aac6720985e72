#!/usr/bin/env bash
# Tests of the release package, from the unpacked zip alone:
#   tests/package/package_test.sh BUILD ZIP
# BUILD: the build folder (work goes to BUILD/package-test); ZIP: the
# package, its .sha256 beside it. A wineserver for the Wine prefix runs.
# Prints one line per check; exits 1 when any failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: package_test.sh BUILD ZIP}" && pwd)
zip=$(cd "$(dirname "${2:?usage: package_test.sh BUILD ZIP}")" && pwd)/$(basename "$2")
wine_run=$src/cmake/wine-run.sh
name=$(basename "$zip" .zip)
version=${name#qkRN-}
version=${version%-win32}
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"
failed=0
started=$(date +%s)

# check WHAT OK(1/0) [DETAIL]
check() {
  if [ "$2" = 1 ]; then
    printf 'ok    %s\n' "$1"
  else
    printf 'FAIL  %s%s\n' "$1" "${3:+: $3}"
    failed=1
  fi
}
ok_if() { "$@" >/dev/null 2>&1 && echo 1 || echo 0; }

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

# ---- the second package build, from a copy of the sources in another
# folder, runs while the rest is checked; only what the package needs.
copy=$work/second/qkRN-src
mkdir -p "$copy"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
   xargs -0 cp --parents -t "$copy" 2>/dev/null)
(QK_BUILD_DIR=$work/second/build QK_JOBS=${QK_JOBS:-4} "$copy/build.sh" package \
   >"$work/second.log" 2>&1) &
second_pid=$!

# ---- the zip, its checksum, its layout
check "sha256sum -c accepts $name.zip.sha256" \
  "$(cd "$(dirname "$zip")" && ok_if sha256sum -c "$name.zip.sha256")"
unzip -q "$zip" -d "$work/unpacked"
pkg=$work/unpacked/$name
listed=$(unzip -Z1 "$zip" | grep -v '/$')
outside=$(printf '%s\n' "$listed" | grep -v "^$name/" || true)
check "every entry is under $name/" "$( [ -z "$outside" ] && echo 1 || echo 0)" "$outside"
diff_out=$(diff <(printf '%s\n' "$listed" | sed "s|^$name/||" | LC_ALL=C sort) \
                <(LC_ALL=C sort "$here/manifest.txt"))
check "the package holds exactly the files of tests/package/manifest.txt" \
  "$( [ -z "$diff_out" ] && echo 1 || echo 0)" "$(echo "$diff_out" | tr '\n' ' ')"
order=$(unzip -Z1 "$zip")
check "the zip's entries are in sorted order" \
  "$( [ "$order" = "$(printf '%s\n' "$order" | LC_ALL=C sort)" ] && echo 1 || echo 0)"
for binding in $(grep "^bindings/" "$here/manifest.txt"); do
  check "$binding is the sources' own" "$(ok_if cmp "$src/$binding" "$pkg/$binding")"
done

dll=$pkg/bin/qkRN.dll
sections=$(i686-w64-mingw32-objdump -h "$dll" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
debug_sections=$(printf '%s\n' "$sections" | grep '^\.debug' | tr '\n' ' ')
check "bin/qkRN.dll has no debug sections" "$( [ -z "$debug_sections" ] && echo 1 || echo 0)" "$debug_sections"
i686-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/debuglink.bin" \
  --dump-section .rsrc="$work/rsrc.bin" "$dll" "$work/sections.dll"
link=$(tr -d '\0' <"$work/debuglink.bin" | head -c 14)
check "bin/qkRN.dll links its debug file by name" \
  "$( [ "$link" = qkRN.dll.debug ] && echo 1 || echo 0)" "$link"
check "debug/qkRN.dll.debug holds the debug information" \
  "$(i686-w64-mingw32-objdump -h "$pkg/debug/qkRN.dll.debug" | grep -q '\.debug_info' && echo 1 || echo 0)"
stamp=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^Time\/Date[ \t]*//p' | head -1)
check "bin/qkRN.dll has no PE time stamp" "$( [[ "$stamp" == *1970* ]] && echo 1 || echo 0)" "$stamp"

# The version resource: VS_FIXEDFILEINFO after its signature, then the
# FileVersion text, both looked for in the resource section (the library's
# code that reads its own resource holds the signature too).
fixed_at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$work/rsrc.bin" | head -1 | cut -d: -f1)
resource_version=
if [ -n "$fixed_at" ]; then
  read -r minor major tweak patch < <(od -An -tu2 -j $((fixed_at + 8)) -N 8 "$work/rsrc.bin")
  resource_version=$major.$minor.$patch.$tweak
fi
check "the version resource's FILEVERSION is the CMake version $version" \
  "$( [ "$resource_version" = "$version" ] && echo 1 || echo 0)" "got ${resource_version:-none}"
file_version=$(iconv -f UTF-16LE -t UTF-8 -c <"$work/rsrc.bin" | tr '\0' '\n' | grep -av '^$' | grep -a -A1 'FileVersion$' | tail -1)
check "the version resource's FileVersion text is $version" \
  "$( [ "$file_version" = "$version" ] && echo 1 || echo 0)" "got ${file_version:-none}"
check "include/qkrn.h gives QKRN_VERSION_STRING \"$version\"" \
  "$(grep -q "^#define QKRN_VERSION_STRING \"$version\"$" "$pkg/include/qkrn.h" && echo 1 || echo 0)"
check "lib/pkgconfig/qkrn.pc gives version $version" \
  "$(grep -qx "Version: $version" "$pkg/lib/pkgconfig/qkrn.pc" && echo 1 || echo 0)"

imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[ \t]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
check "bin/qkRN.dll imports only system libraries and qkWrtLog.dll" \
  "$( [ "$imports" = "advapi32.dll kernel32.dll msvcrt.dll qkwrtlog.dll user32.dll " ] && echo 1 || echo 0)" "$imports"

# The devkit's programs and the stand-in logger carry a version resource as
# the library's: the package's FILEVERSION, CompanyName and ProductName qkRN.
resource_field() {
  iconv -f UTF-16LE -t UTF-8 -c <"$1" | tr '\0' '\n' | grep -av '^$' | grep -a -A1 "$2\$" | tail -1
}
for rel in bin/qkRN.dll devkit/qkCaller.exe devkit/memtool.exe devkit/qkHelperHost.exe \
           devkit/stand-in-qkWrtLog/qkWrtLog.dll; do
  f=$pkg/$rel
  rsrc=$work/rsrc-$(basename "$rel").bin
  i686-w64-mingw32-objcopy --dump-section .rsrc="$rsrc" "$f" "$work/rsrc-copy.bin" 2>/dev/null || : >"$rsrc"
  at=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$rsrc" | head -1 | cut -d: -f1)
  got=
  if [ -n "$at" ]; then
    read -r minor major tweak patch < <(od -An -tu2 -j $((at + 8)) -N 8 "$rsrc")
    got=$major.$minor.$patch.$tweak
  fi
  got="$got $(resource_field "$rsrc" FileVersion) $(resource_field "$rsrc" CompanyName) $(resource_field "$rsrc" ProductName)"
  check "$rel carries the version resource $version, CompanyName and ProductName qkRN" \
    "$( [ "$got" = "$version $version qkRN qkRN" ] && echo 1 || echo 0)" "got $got"
done

# ---- every PE file of the package against the rules of its role
# (tools/pecheck/pecheck.py): the library and the stand-in logger on
# Windows XP SP3, the devkit programs on Windows 7 SP1. A PE file of no
# known role fails.
pe_role() {
  case $1 in
    bin/qkRN.dll) echo library ;;
    devkit/stand-in-qkWrtLog/qkWrtLog.dll) echo logger ;;
    devkit/*.exe) echo tool ;;
    debug/qkRN.dll.debug) echo debug-information ;;
    *) echo unknown ;;
  esac
}
pecheck=$src/tools/pecheck/pecheck.py
python3 "$pecheck" table /usr/share/mingw-w64/include -o "$work/winver-table.txt"
pe_failed=0 pe_count=0
while IFS= read -r rel; do
  [ "$(head -c 2 "$pkg/$rel")" = MZ ] || continue
  role=$(pe_role "$rel")
  case $role in
    debug-information) continue ;;
    unknown)
      echo "      $rel: a PE file of no known role"
      pe_failed=1
      continue ;;
  esac
  pe_count=$((pe_count + 1))
  python3 "$pecheck" check --table "$work/winver-table.txt" --corrections "$src/tools/pecheck/corrections.txt" \
    --profile "$role" "$pkg/$rel" | sed "s|$pkg/||; s|^|      |"
  [ "${PIPESTATUS[0]}" = 0 ] || pe_failed=1
done < <(cd "$pkg" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
check "every PE file of the package ($pe_count) keeps the rules of its role" \
  "$( [ $pe_failed = 0 ] && [ $pe_count -ge 5 ] && echo 1 || echo 0)"

# No compiler runtime DLL is needed by anything in the package.
runtime_users=
for f in "$dll" "$pkg"/devkit/*.exe "$pkg/devkit/stand-in-qkWrtLog/qkWrtLog.dll"; do
  if i686-w64-mingw32-objdump -p "$f" | grep -qiE 'DLL Name: (libgcc|libstdc|libwinpthread|msvcp|vcruntime)'; then
    runtime_users="$runtime_users $(basename "$f")"
  fi
done
check "no program or DLL of the package imports a compiler runtime DLL" \
  "$( [ -z "$runtime_users" ] && echo 1 || echo 0)" "$runtime_users"

# lib/qkRN.def: the decorated names with the DLL's ordinals.
want_def=$(sed -n 's/^ *\([A-Za-z_]*\) = \([A-Za-z_]*@[0-9]*\) \(@[0-9]*\).*/\2 \3/p' "$src/src/qkRN/qkRN.def" | sort)
got_def=$(sed -n '/^EXPORTS/,$p' "$pkg/lib/qkRN.def" | sed -n 's/^ *\([A-Za-z_]*@[0-9]*\) \(@[0-9]*\)$/\1 \2/p' | sort)
check "lib/qkRN.def lists the 21 stdcall names with the DLL's ordinals" \
  "$( [ -n "$got_def" ] && [ "$got_def" = "$want_def" ] && [ "$(echo "$got_def" | wc -l)" = 21 ] && echo 1 || echo 0)"

# The import table of a program: the names it takes from qkRN.dll.
imported_names() {
  i686-w64-mingw32-objdump -p "$1" | awk '
    /DLL Name:/ { on = (tolower($3) == "qkrn.dll"); next }
    on && /^[ \t]*$/ { on = 0 }
    on && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $NF }' | sort | tr '\n' ' '
}

# ---- callers, built from the package alone
run=$work/run
mkdir -p "$run"
cp "$dll" "$pkg/devkit/stand-in-qkWrtLog/qkWrtLog.dll" "$run/"
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -O2 -I "$pkg/include" \
  "$here/load_caller.c" -L "$pkg/lib" -lqkRN -static-libgcc -o "$run/mingw_caller.exe" 2>"$work/mingw.log"
check "a mingw C caller links against lib/libqkRN.dll.a" "$( [ -f "$run/mingw_caller.exe" ] && echo 1 || echo 0)" "$(head -3 "$work/mingw.log")"

llvm-dlltool -m i386 -k -d "$here/kernel32.def" -l "$work/kernel32.lib"
clang --target=i686-pc-windows-msvc -ffreestanding -std=c11 -O1 -Wall -Wextra -pedantic -Werror \
  -I "$pkg/include" -c "$here/msvc_caller.c" -o "$work/msvc_caller.obj" 2>"$work/msvc.log" &&
lld-link /nologo /nodefaultlib /entry:start /subsystem:console /out:"$run/msvc_caller.exe" \
  "$work/msvc_caller.obj" "$pkg/lib/qkRN.lib" "$work/kernel32.lib" >>"$work/msvc.log" 2>&1
check "an MSVC-ABI caller (clang, lld-link /nodefaultlib) links against lib/qkRN.lib" \
  "$( [ -f "$run/msvc_caller.exe" ] && echo 1 || echo 0)" "$(head -3 "$work/msvc.log")"

cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
  -DCMAKE_PREFIX_PATH="$pkg" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 &&
cp "$work/consumer/app.exe" "$run/cmake_caller.exe"
check "a CMake project builds with find_package(qkRN 1 CONFIG REQUIRED) and qkRN::qkRN" \
  "$( [ -f "$run/cmake_caller.exe" ] && echo 1 || echo 0)" "$(grep -iE 'error|fatal' "$work/consumer.log" | head -3)"
check "find_package reports version $version" \
  "$( [ "$(cat "$work/consumer/found-version.txt" 2>/dev/null)" = "$version" ] && echo 1 || echo 0)"
check "the CMake package's DLL is the one beside the program" \
  "$(cmp -s "$work/consumer/qkRN.dll" "$dll" && echo 1 || echo 0)"

for exe in mingw_caller msvc_caller cmake_caller; do
  [ -f "$run/$exe.exe" ] || continue
  names=$(imported_names "$run/$exe.exe")
  check "$exe.exe imports RegisterToQK, BrushCardInfoToQK, GetMember and GetLastCallStatus by name from qkRN.dll" \
    "$( [ "$names" = "BrushCardInfoToQK GetLastCallStatus GetMember RegisterToQK " ] && echo 1 || echo 0)" "got: ${names:-nothing}"
done

# ---- the callers under Wine against the stand-in host of the package
member='8001234,A;8001235,B'
run_win='Z:'$(printf '%s' "$run" | tr '/' '\\')
cat >"$run/host.conf" <<CONF
windows = cashier server
answer = 0
answer.2539 = 1
answer.2540 = 7
member = $member
member.dir = $run_win
stop-file = host.stop
seconds = 120
CONF
(cd "$run" && exec "$wine_run" "$pkg/devkit/qkHelperHost.exe" --config host.conf \
   >"$run/host.out" 2>&1 </dev/null) &
host_pid=$!
ready=0
for _ in $(seq 200); do
  grep -q ready "$run/host.out" 2>/dev/null && { ready=1; break; }
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
check "the package's stand-in host starts" "$ready" "$(head -2 "$run/host.out" 2>/dev/null)"
expected="version $version
RegisterToQK 1
BrushCardInfoToQK 7
GetMember 0 length ${#member} text $member
bytes after the text untouched $((256 - ${#member})) of $((256 - ${#member}))
GetLastCallStatus 0 outcome 0 code 2552 GetMember"
for exe in mingw_caller msvc_caller cmake_caller; do
  [ -f "$run/$exe.exe" ] || continue
  (cd "$run" && timeout 60 "$wine_run" "$run/$exe.exe" >"$run/$exe.out" 2>/dev/null </dev/null)
  got=$(tr -d '\r' <"$run/$exe.out")
  check "$exe.exe under Wine: registered, card swiped, member list copied, its status answered" \
    "$( [ "$got" = "$expected" ] && echo 1 || echo 0)" "$(echo "$got" | tr '\n' '|')"
done
# ---- the bindings from the package: the C loader header (a caller that
# imports nothing from qkRN.dll, run here against the stand-in host), the
# Pascal units in both string branches, the C# layers
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -O2 -I "$pkg/include" -I "$pkg/bindings/c" \
  "$src/tests/bindings/loader/loader_caller.c" -static-libgcc -o "$run/loader_caller.exe" 2>"$work/loader.log"
check "a C caller builds with bindings/c/qkrn_loader.h alone" \
  "$( [ -f "$run/loader_caller.exe" ] && echo 1 || echo 0)" "$(head -3 "$work/loader.log")"
if [ -f "$run/loader_caller.exe" ]; then
  check "loader_caller.exe imports nothing from qkRN.dll" \
    "$(i686-w64-mingw32-objdump -p "$run/loader_caller.exe" | grep -qi 'DLL Name: qkRN.dll' && echo 0 || echo 1)"
  (cd "$run" && timeout 60 "$wine_run" "$run/loader_caller.exe" >"$run/loader_caller.out" 2>/dev/null </dev/null)
  got=$(tr -d '\r' <"$run/loader_caller.out" | head -2)
  check "loader_caller.exe under Wine: loaded on demand, registered" \
    "$( [ "$got" = "$(printf 'load: ok\nRegisterToQK: result 1')" ] && echo 1 || echo 0)" "$(echo "$got" | tr '\n' '|')"
fi
fpc_dir=$build/win32/fpc-i386-win32
if [ -x "$fpc_dir/bin/ppc386" ]; then
  for unit in qkrn qkrndyn; do
    for branch in "" -dQKRN_ANSI_STRINGS; do
      out=$work/pascal-$unit${branch:+-ansi}
      mkdir -p "$out"
      "$fpc_dir/bin/ppc386" -n -Twin32 -Fu"$fpc_dir/units/i386-win32" -Sew $branch -FU"$out" \
        "$pkg/bindings/pascal/$unit.pas" >"$out/log.txt" 2>&1
      check "bindings/pascal/$unit.pas compiles from the package${branch:+ (Delphi 7 branch)}" \
        "$( [ $? = 0 ] && echo 1 || echo 0)" "$(grep -E 'Error|Fatal' "$out/log.txt" | head -2)"
    done
  done
fi
if command -v mcs >/dev/null; then
  mcs -unsafe -warnaserror+ -langversion:7.2 -target:library -out:"$work/Qkrn.dll" \
    "$pkg/bindings/csharp/Qkrn.cs" "$pkg/bindings/csharp/QkrnClient.cs" >"$work/mcs.log" 2>&1
  check "bindings/csharp/Qkrn.cs and QkrnClient.cs compile from the package" \
    "$( [ $? = 0 ] && echo 1 || echo 0)" "$(head -3 "$work/mcs.log")"
fi
closing=$(iconv -f GBK -t UTF-8 "$run/qkpluglog/qkrn.log" 2>/dev/null | grep -c ']返回:')
check "the library logged through the stand-in qkWrtLog.dll beside it" \
  "$( [ "$closing" -ge 3 ] && echo 1 || echo 0)" "$closing closing lines"
touch "$run/host.stop"
for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
kill "$host_pid" 2>/dev/null
wait "$host_pid" 2>/dev/null

# ---- the example programs, built from the unpacked package and run under
# Wine beside the package's DLL against its stand-in host: healthy, stopped
# and hung. Each prints one "Export: OUTCOME, result ..." line per call.
ex=$work/examples
mkdir -p "$ex"
cp "$dll" "$pkg/devkit/stand-in-qkWrtLog/qkWrtLog.dll" "$pkg/devkit/qkHelperHost.exe" \
   "$pkg/devkit/qkCaller.exe" "$ex/"
for f in docs/exports.md docs/threads.md examples/c/cafe_session.c examples/pascal/cafe_session.dpr \
         examples/csharp/CafeSession.cs; do
  check "$f is the sources' own" "$(ok_if cmp "$src/$f" "$pkg/$f")"
done
examples=()
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -pedantic -Werror -O2 -I "$pkg/include" \
  "$pkg/examples/c/cafe_session.c" -L "$pkg/lib" -lqkRN -static-libgcc -o "$ex/session_c.exe" \
  2>"$work/example-c.log"
check "examples/c builds from the package (mingw, -Werror)" \
  "$( [ -f "$ex/session_c.exe" ] && echo 1 || echo 0)" "$(head -3 "$work/example-c.log")"
[ -f "$ex/session_c.exe" ] && examples+=(session_c)
fpc_dir=$build/win32/fpc-i386-win32
mkdir -p "$ex/pascal-units"
"$fpc_dir/bin/ppc386" -n -Twin32 -Fu"$fpc_dir/units/i386-win32" -Sew -vwn \
  -Fu"$pkg/bindings/pascal" -FU"$ex/pascal-units" -FE"$ex/pascal-units" \
  "$pkg/examples/pascal/cafe_session.dpr" >"$work/example-pascal.log" 2>&1 &&
  cp "$ex/pascal-units/cafe_session.exe" "$ex/session_pascal.exe"
check "examples/pascal builds from the package (Free Pascal i386-win32, warnings as errors)" \
  "$( [ -f "$ex/session_pascal.exe" ] && echo 1 || echo 0)" "$(grep -iE 'error|warning' "$work/example-pascal.log" | head -3)"
[ -f "$ex/session_pascal.exe" ] && examples+=(session_pascal)
mcs -unsafe -platform:x86 -warnaserror+ -out:"$ex/CafeSession.exe" "$pkg/bindings/csharp/Qkrn.cs" \
  "$pkg/examples/csharp/CafeSession.cs" >"$work/example-csharp.log" 2>&1
check "examples/csharp compiles with the package's binding (mcs, x86, warnings as errors)" \
  "$( [ -f "$ex/CafeSession.exe" ] && echo 1 || echo 0)" "$(grep -iE 'error|warning' "$work/example-csharp.log" | head -3)"

ex_win='Z:'$(printf '%s' "$ex" | tr '/' '\\')
# start_host NAME [OPTION...]: the stand-in host with the example's
# configuration; waits until it is ready.
start_host() {
  local name=$1
  shift
  cat >"$ex/$name.conf" <<CONF
windows = cashier server
answer = 0
answer.2539 = 1
answer.2540 = 7
answer.2545 = 1
reply.2545 = OK,8001234,张三,普通会员,1,2500,330102199001011234,3,20240601,杭州,一号店,138,备注,100,A区,7
member = 8001234,张三;8001235,李四
member.dir = $ex_win
stop-file = $name.stop
seconds = 120
CONF
  (cd "$ex" && exec "$wine_run" "$ex/qkHelperHost.exe" --config "$name.conf" "$@" \
     >"$ex/$name.host" 2>&1 </dev/null) &
  host_pid=$!
  for _ in $(seq 200); do
    grep -q ready "$ex/$name.host" 2>/dev/null && return 0
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
stop_host() {
  touch "$ex/$1.stop"
  for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$host_pid" 2>/dev/null
  wait "$host_pid" 2>/dev/null
}
# run_examples STATE EXIT LINES...: each example's "Export: OUTCOME" lines
# are LINES, its exit code EXIT.
run_examples() {
  local state=$1 want_rc=$2 exe got rc
  shift 2
  local want
  want=$(printf '%s\n' "$@")
  for exe in "${examples[@]}"; do
    (cd "$ex" && timeout 120 "$wine_run" "$ex/$exe.exe" >"$ex/$exe.$state.out" 2>/dev/null </dev/null)
    rc=$?
    got=$(tr -d '\r' <"$ex/$exe.$state.out" | sed -n 's/^\([A-Za-z]*\): \([A-Z_]*\), result .*/\1: \2/p')
    check "$exe, host $state: $(echo "$want" | tr '\n' ' ')exit $want_rc" \
      "$( [ "$got" = "$want" ] && [ $rc = "$want_rc" ] && echo 1 || echo 0)" \
      "exit $rc: $(echo "$got" | tr '\n' ' ')"
  done
}

started_ok=0
start_host healthy && started_ok=1
check "the stand-in host starts for the examples" "$started_ok" "$(head -2 "$ex/healthy.host")"
run_examples healthy 0 "RegisterToQK: ANSWERED" "BrushCardInfoToQK: ANSWERED" "GetActivation: ANSWERED" \
  "GetMember: BUFFER_TOO_SMALL" "GetMember: ANSWERED"
for exe in "${examples[@]}"; do
  shown=$(iconv -f GBK -t UTF-8 "$ex/$exe.healthy.out" 2>/dev/null | tr -d '\r')
  check "$exe shows the holder's GBK name and the member list" \
    "$(grep -q '^  -> card 8001234, holder 张三 (the expected holder)$' <<<"$shown" &&
       grep -q '^  -> member list: 8001234,张三;8001235,李四$' <<<"$shown" && echo 1 || echo 0)" \
    "$(echo "$shown" | grep -E 'holder|member list' | tr '\n' '|')"
done
stop_host healthy

# Stopped: the host has taken its handles back; every call finds no window,
# so the session registers again before each refused call.
run_examples stopped 1 "RegisterToQK: NO_WINDOW" \
  "BrushCardInfoToQK: NOT_REGISTERED" "RegisterToQK: NO_WINDOW" \
  "GetActivation: NOT_REGISTERED" "RegisterToQK: NO_WINDOW" \
  "GetMember: NOT_REGISTERED" "RegisterToQK: NO_WINDOW"

# Hung: the cashier window busy with one slow request (GetOnline, 2546,
# answered after 40 s) for more than 5 s, so the system counts it as hung.
start_host hung --delay 2546=40000 || check "the stand-in host starts (hung)" 0
(cd "$ex" && timeout 30 "$wine_run" "$ex/qkCaller.exe" RegisterToQK GetOnline >/dev/null 2>&1 </dev/null)
sleep 5
hung_started=$(date +%s)
run_examples hung 1 "RegisterToQK: TIMED_OUT" "BrushCardInfoToQK: TIMED_OUT" \
  "GetActivation: TIMED_OUT" "GetMember: TIMED_OUT"
hung_took=$(( $(date +%s) - hung_started ))
check "against the hung window the examples return at once (${hung_took} s for all, time-outs 18 s each)" \
  "$( [ "$hung_took" -lt 15 ] && echo 1 || echo 0)"
kill "$host_pid" 2>/dev/null
wait "$host_pid" 2>/dev/null

# ---- the second build: the same zip, byte for byte
wait "$second_pid"
second_rc=$?
second_zip=$work/second/build/$name.zip
check "a second package build in another folder succeeds" \
  "$( [ $second_rc = 0 ] && [ -f "$second_zip" ] && echo 1 || echo 0)" "$(tail -5 "$work/second.log" | tr '\n' '|')"
check "the second build's zip is byte-identical ($(sha256sum <"$zip" | cut -c1-16)...)" \
  "$(cmp -s "$zip" "$second_zip" && echo 1 || echo 0)" "$(cmp "$zip" "$second_zip" 2>&1)"

# ---- signing, with a throwaway self-signed certificate
check "the package is not signed without a certificate" \
  "$(osslsigncode verify -in "$dll" >/dev/null 2>&1 && echo 0 || echo 1)"
grep -q '^package: not signed' "$work/second.log"
check "the package step says in one line that it signed nothing" "$( [ $? = 0 ] && echo 1 || echo 0)"
certs=$work/certs
mkdir -p "$certs"
for who in signer other; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/$who.key" -out "$certs/$who.pem" -days 2 \
    -subj "/CN=qkRN package test $who" -addext extendedKeyUsage=codeSigning >/dev/null 2>&1
done
openssl pkcs12 -export -inkey "$certs/signer.key" -in "$certs/signer.pem" -out "$certs/signer.p12" \
  -passout pass:throwaway-pw >/dev/null 2>&1
signed_out=$work/signed
QK_SIGN_PKCS12=$certs/signer.p12 QK_SIGN_PASSWORD=throwaway-pw \
  cpack --config "$work/second/build/win32/CPackConfig.cmake" -B "$signed_out" >"$work/signed.log" 2>&1
unzip -q "$signed_out/$name.zip" -d "$signed_out/unpacked" 2>/dev/null
spkg=$signed_out/unpacked/$name
check "a signed package's bin/qkRN.dll verifies against the certificate" \
  "$(ok_if osslsigncode verify -CAfile "$certs/signer.pem" -in "$spkg/bin/qkRN.dll")" "$(grep -i error "$work/signed.log" | head -2)"
all_exe=1
for exe in qkHelperHost qkCaller memtool; do
  osslsigncode verify -CAfile "$certs/signer.pem" -in "$spkg/devkit/$exe.exe" >/dev/null 2>&1 || all_exe=0
done
check "its devkit programs verify too" "$all_exe"
check "its bin/qkRN.dll does not verify against another certificate" \
  "$(osslsigncode verify -CAfile "$certs/other.pem" -in "$spkg/bin/qkRN.dll" >/dev/null 2>&1 && echo 0 || echo 1)"
check "the signed package's checksum file holds" \
  "$(cd "$signed_out" && ok_if sha256sum -c "$name.zip.sha256")"

echo "package tests: $(( $(date +%s) - started )) s"
exit "$failed"
