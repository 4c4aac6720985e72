#!/usr/bin/env bash
# The compile-time checks of the Pascal units (bindings/pascal: qkrn.pas,
# qkrndyn.pas and the include files they share) bite: copies with a fault in
# one record's layout must not compile, each stopped by the check that names
# the fault; the units themselves compile, also under a project's other
# packing settings (each record is packed itself), in both string branches.
# The Delphi 7 branch (QKRN_ANSI_STRINGS) names nothing that Delphi 7 and
# 2007 lack: it compiles with POISON used after Windows, a unit that hides
# UnicodeString, RawByteString, SetCodePage, TEncoding and the UTF-8
# conversions, while the newer branch does not. The number constants are
# the header's.
#   checks-test.sh PASCAL_DIR POISON HEADER WORK_DIR PPC386 [compiler options...]
set -uo pipefail
src=$1 poison=$2 header=$3 work=$4
shift 4
ppc=("$@")
rm -rf "$work"
mkdir -p "$work"
fails=0
decl=qkrn_decl.inc

# copy NAME: the units' folder as it is, into WORK/NAME.
copy() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  cp "$src"/qkrn.pas "$src"/qkrndyn.pas "$src"/*.inc "$work/$1/"
}
# compile NAME UNIT [options]: 0 when it compiled.
compile() {
  local name=$1 unit=$2
  shift 2
  "${ppc[@]}" "$@" -FU"$work/$name" "$work/$name/$unit" >>"$work/$name/out.txt" 2>&1
}
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

# ---- the units as they are, in both branches and under other record packing
for unit in qkrn.pas qkrndyn.pas; do
  for branch in "" -dQKRN_ANSI_STRINGS; do
    for packing in "" -CPPACKRECORD=8 -CPPACKRECORD=1 -CPPACKRECORD=4; do
      name=${unit%.pas}${branch:+-ansi}${packing:+-${packing#-CPPACKRECORD=}}
      copy "$name"
      if compile "$name" "$unit" -Sew $branch $packing; then
        ok "$name: compiles"
      else
        fail "$name: does not compile:"; cat "$work/$name/out.txt"
      fi
    done
  done
done

# ---- the Delphi 7 branch names nothing Delphi 7 lacks
for unit in qkrn.pas qkrndyn.pas; do
  for branch in ansi unicode; do
    name=poison-${unit%.pas}-$branch
    copy "$name"
    cp "$poison" "$work/$name/"
    sed -i 's/^  Windows;$/  Windows, qkrn_poison;/; s/^  Windows, SysUtils;$/  Windows, SysUtils, qkrn_poison;/' \
      "$work/$name/$unit"
    if ! grep -q qkrn_poison "$work/$name/$unit"; then
      fail "$name: the uses clause was not found"; continue
    fi
    if [ $branch = ansi ]; then
      if compile "$name" "$unit" -dQKRN_ANSI_STRINGS; then
        ok "$name: the Delphi 7 branch compiles without the newer names"
      else
        fail "$name: the Delphi 7 branch uses a name Delphi 7 lacks:"; cat "$work/$name/out.txt"
      fi
    elif compile "$name" "$unit"; then
      fail "$name: the newer branch compiled with the names poisoned (the poison does not bite)"
    elif ! grep -q 'QkrnPoisoned\|SetCodePage' "$work/$name/out.txt"; then
      fail "$name: stopped, but not by a poisoned name:"; cat "$work/$name/out.txt"
    else
      ok "$name: the newer branch stops at the poisoned names"
    fi
  done
done

# ---- faults: name | sed expression on qkrn_decl.inc | a message the build
# must stop with | compiler options
faults=(
  "win64||qkRN.dll is a 32-bit DLL: build the program for Win32|-dWIN64"
  "unpacked|s/= packed record/= record/|QkrnActivationRecord must be 1804 bytes"
  "item11-one-short|s/QKRN_ACTIVATION_ITEM11_SIZE = 22;/QKRN_ACTIVATION_ITEM11_SIZE = 21;/|item10, item11, item12 must be at 442, 493, 515"
  "port-one-long|s/QKRN_POLICE_PORT_SIZE = 12;/QKRN_POLICE_PORT_SIZE = 13;/|QkrnPoliceCenterRecord must be 54 bytes"
  "port-one-long-offsets|s/QKRN_POLICE_PORT_SIZE = 12;/QKRN_POLICE_PORT_SIZE = 13;/|Port, AreaCode, IsOpen must be at 32, 44, 53"
  "card-number-one-long|s/QKRN_CARD_NUMBER_SIZE = 31;/QKRN_CARD_NUMBER_SIZE = 32;/|the card records: rest must be at 31"
  "item15-a-byte|s/item15: LongInt;/item15: Byte;/|QkrnActivationRecord must be 1804 bytes"
  "status-window-a-byte|s/    window: LongWord; /    window: Byte; /|QkrnCallStatus must be 52 bytes"
)
for f in "${faults[@]}"; do
  IFS='|' read -r name expr message options <<<"$f"
  for unit in qkrn.pas qkrndyn.pas; do
    case_name=$name-${unit%.pas}
    copy "$case_name"
    if [ -n "$expr" ]; then
      sed -i "$expr" "$work/$case_name/$decl"
      if cmp -s "$src/$decl" "$work/$case_name/$decl"; then
        fail "$case_name: the edit changed nothing"; continue
      fi
    fi
    if compile "$case_name" "$unit" $options; then
      fail "$case_name: compiled"
    elif ! grep -qF "Error: User defined: " "$work/$case_name/out.txt" ||
         ! grep -qF "$message" "$work/$case_name/out.txt"; then
      fail "$case_name: stopped, but not by the check \"$message\":"; cat "$work/$case_name/out.txt"
    else
      ok "$case_name: stopped by \"$message\""
    fi
  done
done
[ "$(grep -c '= packed record' "$src/$decl")" -eq 17 ] ||
  fail "the declarations have $(grep -c '= packed record' "$src/$decl") packed records, want 17"

# ---- the number constants: the header's, by name and value (the version
# numbers, which the build fills in, aside)
want=$(sed -n 's/^#define \(QKRN_[A-Z0-9_]*\)  *\(-\{0,1\}[0-9][0-9]*\)\( .*\)\{0,1\}$/\1 \2/p' "$header" |
       grep -v '^QKRN_VERSION' | sort)
got=$(sed -n 's/^ *\(QKRN_[A-Z0-9_]*\) = \(-\{0,1\}[0-9][0-9]*\);.*/\1 \2/p' "$src/$decl" | sort)
if [ -z "$want" ]; then
  fail "no constants found in $header"
elif [ "$want" = "$got" ]; then
  ok "the $(echo "$want" | wc -l) number constants are the header's"
else
  fail "the constants differ from the header's (< header, > Pascal):"
  diff <(echo "$want") <(echo "$got")
fi
exit $((fails > 0))
