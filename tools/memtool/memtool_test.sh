#!/usr/bin/env bash
# memtool on the command line: round trips with and without a key, standard
# input and output, and the messages and exit status of bad files.
#   memtool_test.sh MEMTOOL WORKDIR
set -u
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# A member text with GBK bytes, a line end and every byte but 0 and 255 (the
# two that the scrambler's modulus does not bring back whole).
{ printf 'member \xd5\xc5\xc8\xfd,001\r\n'; for i in $(seq 1 254); do printf "\\x$(printf %02x "$i")"; done; } >plain.txt
n=$(stat -c %s plain.txt)

"$tool" scramble --seed 0x5A plain.txt -o mem.dat || fail "scramble exit $?"
[ "$(stat -c %s mem.dat)" -eq $((2 + 2 * n)) ] || fail "scrambled size"
grep -Eq '^5A[0-9A-F]+$' mem.dat || fail "scrambled form: seed 5A, capitals only"
"$tool" unscramble mem.dat -o back.txt || fail "unscramble exit $?"
cmp -s plain.txt back.txt || fail "round trip with the default key"
"$tool" unscramble mem.dat | cmp -s plain.txt - || fail "unscramble to standard output"
"$tool" scramble --seed 7 - <plain.txt | "$tool" unscramble - | cmp -s plain.txt - || fail "through pipes"

# A key of its own, in a cycle; the default key does not read it back.
"$tool" scramble --key 'a long key' plain.txt -o keyed.dat || fail "scramble with key"
"$tool" unscramble --key 'a long key' keyed.dat | cmp -s plain.txt - || fail "round trip with key"
"$tool" unscramble keyed.dat | cmp -s plain.txt - && fail "keyed file read with the default key"

# The worked vector: seed F0, key "ab", bytes 10 20 30.
printf '\x10\x20\x30' >v.bin
[ "$("$tool" scramble --key ab --seed 0xF0 v.bin)" = F060E272 ] || fail "worked vector"

# Read as the library reads it: padding and a NUL.
{ printf '\r\n  '; cat mem.dat; printf ' \r\n\0trailing junk'; } >padded.dat
"$tool" unscramble padded.dat | cmp -s plain.txt - || fail "padding and NUL"

# Malformed: exit 1, the conversion message, the group and where it is.
printf '\r\n5A10G1' >bad.dat
"$tool" unscramble bad.dat 2>err.txt >/dev/null
[ $? -eq 1 ] || fail "malformed: exit status"
grep -q "'\$G1' is not a valid integer value" err.txt || fail "malformed: message: $(cat err.txt)"
grep -q 'at character 5 of the scrambled text, byte 2 of the member text; file offset 6' err.txt ||
  fail "malformed: position: $(cat err.txt)"
printf '5A' >short.dat
"$tool" unscramble short.dat 2>err.txt >/dev/null
[ $? -eq 1 ] && grep -q "'\\$' is not a valid integer value" err.txt || fail "two characters: $(cat err.txt)"
printf ' \r\n ' >empty.dat
"$tool" unscramble empty.dat 2>err.txt >/dev/null
[ $? -eq 1 ] && grep -q 'no member text' err.txt || fail "empty file: $(cat err.txt)"

# --seed: decimal (leading zeros change nothing) or 0x hex, 0 to 255; the
# seed byte leads the scrambled text as two capital hex digits. "-" wants a
# usage error (exit 2).
printf 'x' >one.txt
while read -r seed want; do
  got=$("$tool" scramble --seed "$seed" one.txt 2>/dev/null)
  rc=$?
  if [ "$want" = - ]; then
    [ $rc -eq 2 ] || fail "--seed '$seed': exit $rc, wants 2"
  else
    [ $rc -eq 0 ] && [ "${got:0:2}" = "$want" ] || fail "--seed '$seed': exit $rc, seed ${got:0:2}, wants $want"
  fi
done <<'SEEDS'
0 00
7 07
10 0A
010 0A
0010 0A
08 08
255 FF
00255 FF
0x0a 0A
0X0A 0A
0xff FF
0xFF FF
0x00ff FF
0x1 01
256 -
0x100 -
1000 -
-1 -
+1 -
0x -
0xg -
1a -
10x -
0o10 -
SEEDS
for seed in '' ' 10' '10 '; do
  "$tool" scramble --seed "$seed" one.txt >/dev/null 2>&1
  [ $? -eq 2 ] || fail "--seed '$seed': wants exit 2"
done

# Usage and missing files.
"$tool" 2>/dev/null; [ $? -eq 2 ] || fail "no arguments: exit 2"
"$tool" shuffle x 2>/dev/null; [ $? -eq 2 ] || fail "unknown mode: exit 2"
"$tool" scramble --seed 256 plain.txt 2>/dev/null; [ $? -eq 2 ] || fail "seed out of range: exit 2"
"$tool" unscramble no-such-file 2>/dev/null; [ $? -eq 3 ] || fail "missing file: exit 3"

[ $fails -eq 0 ] && echo "memtool: all checks passed"
exit $fails
