#!/usr/bin/env bash
# The compile-time checks of bindings/pascal/qkrn.pas bite: copies of the
# unit with a fault in one record's layout must not compile, each stopped by
# the check that names the fault; the unit itself compiles, also under a
# project's other packing settings (each record is packed itself).
#   checks-test.sh UNIT WORK_DIR PPC386 [compiler options...]
set -uo pipefail
unit=$1 work=$2
shift 2
ppc=("$@")
rm -rf "$work"
mkdir -p "$work"
fails=0

# compile NAME SOURCE_TEXT_FILE [extra options]: 0 when it compiled.
compile() {
  local name=$1 src=$2
  shift 2
  mkdir -p "$work/$name"
  cp "$src" "$work/$name/qkrn.pas"
  "${ppc[@]}" "$@" -FU"$work/$name" "$work/$name/qkrn.pas" >"$work/$name/out.txt" 2>&1
}

# ---- the unit as it is, and under other record packing of a project
for packing in "" -CPPACKRECORD=8 -CPPACKRECORD=1 -CPPACKRECORD=4; do
  name=as-is${packing:+-${packing#-CPPACKRECORD=}}
  if compile "$name" "$unit" $packing; then
    echo "ok   $name: compiles"
  else
    echo "FAIL $name: does not compile:"; cat "$work/$name/out.txt"; fails=$((fails + 1))
  fi
done

# ---- faults: name | sed expression | a message the build must stop with |
# compiler options
faults=(
  "win64||qkRN.dll is a 32-bit DLL: build the program for Win32|-dWIN64"
  "unpacked|s/= packed record/= record/|QkrnActivationRecord must be 1804 bytes"
  "item11-one-short|s/QKRN_ACTIVATION_ITEM11_SIZE = 22;/QKRN_ACTIVATION_ITEM11_SIZE = 21;/|item10, item11, item12 must be at 442, 493, 515"
  "port-one-long|s/QKRN_POLICE_PORT_SIZE = 12;/QKRN_POLICE_PORT_SIZE = 13;/|QkrnPoliceCenterRecord must be 54 bytes"
  "port-one-long-offsets|s/QKRN_POLICE_PORT_SIZE = 12;/QKRN_POLICE_PORT_SIZE = 13;/|Port, AreaCode, IsOpen must be at 32, 44, 53"
  "status-window-a-byte|s/    window: LongWord; /    window: Byte; /|QkrnCallStatus: outcome, window, elapsedMs, exportName must be at 4, 16, 24, 28"
  "card-number-one-long|s/QKRN_CARD_NUMBER_SIZE = 31;/QKRN_CARD_NUMBER_SIZE = 32;/|the card records: rest must be at 31"
  "item15-a-byte|s/item15: LongInt;/item15: Byte;/|QkrnActivationRecord must be 1804 bytes"
)
for f in "${faults[@]}"; do
  IFS='|' read -r name expr message options <<<"$f"
  sed "$expr" "$unit" >"$work/$name.pas"
  if [ -z "$options" ] && cmp -s "$unit" "$work/$name.pas"; then
    echo "FAIL $name: the edit changed nothing"; fails=$((fails + 1)); continue
  fi
  if compile "$name" "$work/$name.pas" $options; then
    echo "FAIL $name: compiled"; fails=$((fails + 1))
  elif ! grep -qF "Error: User defined: " "$work/$name/out.txt" ||
       ! grep -qF "$message" "$work/$name/out.txt"; then
    echo "FAIL $name: stopped, but not by the check \"$message\":"; cat "$work/$name/out.txt"
    fails=$((fails + 1))
  else
    echo "ok   $name: stopped by \"$message\""
  fi
done
[ "$(grep -c '= packed record' "$unit")" -eq 17 ] ||
  { echo "FAIL the unit has $(grep -c '= packed record' "$unit") packed records, want 17"; fails=$((fails + 1)); }
exit $((fails > 0))
