#!/usr/bin/env bash
# Builds Free Pascal's i386-win32 cross compiler and its runtime library from
# the sources of Debian's fpc-source package, with the installed native
# compiler, into OUT:
#   OUT/bin/ppc386                 the compiler (run with -Twin32)
#   OUT/units/i386-win32/*.ppu     the Win32 runtime library
# FPC links Windows programs with its internal linker: no binutils needed.
# Once OUT/.built names this compiler version, a second run does nothing.
#   cmake/fpc-win32.sh OUT
set -euo pipefail
out=${1:?usage: fpc-win32.sh OUT}
ver=$(fpc -iV)
host_ppc=$(readlink -f "$(fpc -PB)")
src=/usr/share/fpcsrc/$ver
stamp="fpc $ver i386-win32"
if [ -f "$out/.built" ] && [ "$(cat "$out/.built")" = "$stamp" ]; then
  exit 0
fi
[ -d "$src/compiler" ] && [ -d "$src/rtl" ] || { echo "fpc-win32.sh: no sources in $src (package fpc-source)" >&2; exit 1; }
[ -d "$(dirname "$host_ppc")/msg" ] || { echo "fpc-win32.sh: no msg/ beside $host_ppc" >&2; exit 1; }

work=$out.work
rm -rf "$work"
mkdir -p "$work"
cp -r "$src/compiler" "$src/rtl" "$work/"
chmod -R u+w "$work"
# Debian ships the make descriptions only; fpcmake writes the Makefiles.
(cd "$work/compiler" && fpcmake -q -Tall)
(cd "$work/rtl" && fpcmake -q -Tall -r)
# The compiler's message files are not in the source package.
cp -r "$(dirname "$host_ppc")/msg" "$work/compiler/"
# Nor is the list of the i386 include files that the RTL's make rules read.
printf '%s\n' 'CPUNAMES=i386 math set setjump setjumph strings stringss' \
  'CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))' > "$work/rtl/i386/makefile.cpu"

log=$work/build.log
if ! { make -C "$work/compiler" compiler PPC_TARGET=i386 FPC="$host_ppc" &&
       make -C "$work/rtl/win32" OS_TARGET=win32 CPU_TARGET=i386 FPC="$work/compiler/ppc386"; } >"$log" 2>&1; then
  tail -30 "$log" >&2
  echo "fpc-win32.sh: the build failed; the whole log is $log" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/bin" "$out/units"
cp "$work/compiler/ppc386" "$out/bin/"
cp -r "$work/rtl/units/i386-win32" "$out/units/"
rm -rf "$work"
echo "$stamp" > "$out/.built"
