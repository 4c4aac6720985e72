#!/usr/bin/env bash
# qkCaller on a Chinese console and redirected, under Wine:
#   console_test.sh BIN    BIN: the Windows build's bin folder
# In a terminal (util-linux script gives the program a real Wine console,
# code page 936, Chinese interface), doctor run from a folder named 中文
# shows the folder as the GBK bytes of 中文 followed by a backslash, and its
# texts in Chinese (English with --lang en). Started with no arguments on a
# console of its own, as from Explorer, it shows its help and waits for a
# key. Redirected to a file, the output is UTF-8 with CR LF line ends, or
# GBK with --encoding gbk or QKCALLER_ENCODING=gbk.
set -u
bin=$(cd "${1:?usage: console_test.sh BIN}" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix} WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} LC_ALL=zh_CN.GBK
unset QKCALLER_LANG QKCALLER_ENCODING
command -v script >/dev/null || { echo "console test: util-linux script is missing"; exit 1; }

work=$(mktemp -d)
zw=$(printf '\xd6\xd0\xce\xc4')  # 中文 as the file system holds it under zh_CN.GBK
dir=$bin/console-test-$$
trap 'rm -rf "$work" "$dir"' EXIT
mkdir -p "$dir/$zw"
cp "$bin/qkCaller.exe" "$bin/qkRN.dll" "$bin/qkWrtLog.dll" "$dir/$zw/"
exe=$dir/$zw/qkCaller.exe

failed=0
check() {  # check WHAT OK(1/0) [DETAIL]
  if [ "$2" = 1 ]; then echo "PASS  $1"; else echo "FAIL  $1${3:+: $3}"; failed=1; fi
}
# Terminal output without its escape sequences and carriage returns.
plain() { LC_ALL=C sed -E 's/\x1b\[[0-9;?]*[ -\/]*[@-~]//g; s/\x1b\][^\x07]*\x07//g; s/\x1b[()][A-Z0-9]//g' "$1" | tr -d '\r'; }
has() { LC_ALL=C grep -qF -- "$2" "$1" && echo 1 || echo 0; }
# in_terminal OUT KEY-AFTER-SECONDS COMMAND...: runs in a terminal of its
# own; a key is typed after the given seconds (the tool waits for one when
# it is the only process on its console). The terminal is made wide: the
# console wraps a line at the terminal's width, and a wrap inside a long
# path (a deep checkout folder) would split the text looked for.
in_terminal() {
  local out=$1 after=$2
  shift 2
  (sleep "$after"; printf 'x') | timeout 120 script -qec "stty cols 400 rows 60 2>/dev/null; $*" /dev/null >"$out" 2>&1
}

gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
utf8_zw=$(printf '\xe4\xb8\xad\xe6\x96\x87')

# ---- a terminal: Chinese, and English with --lang en
in_terminal "$work/zh.raw" 6 "wine '$exe' doctor"
plain "$work/zh.raw" >"$work/zh.txt"
check "terminal: the folder 中文 as GBK d6 d0 ce c4 5c" "$(has "$work/zh.txt" "$zw\\qkRN.dll")" \
  "$(head -c 300 "$work/zh.txt" | od -An -tx1 | head -3 | tr -s ' ')"
check "terminal: no question marks in its place" "$(LC_ALL=C grep -q '??????' "$work/zh.txt" && echo 0 || echo 1)"
check "terminal: group headings and verdict texts in Chinese" \
  "$(( $(has "$work/zh.txt" "[$(gbk 库)]") & $(has "$work/zh.txt" "$(gbk 项失败，)") ))"
check "terminal: the words OK and FAIL and the check names as they are" \
  "$(( $(has "$work/zh.txt" "OK    qkRN.dll: ") & $(has "$work/zh.txt" "FAIL  CslHnd: ") ))"
in_terminal "$work/en.raw" 6 "wine '$exe' doctor --lang en"
plain "$work/en.raw" >"$work/en.txt"
check "terminal, --lang en: texts in English" \
  "$(( $(has "$work/en.txt" "[library]") & $(has "$work/en.txt" " failed, ") & $(has "$work/en.txt" "$zw\\qkRN.dll") ))"

# ---- started on a console of its own with no arguments (as from
# Explorer): the help, then it waits for a key
start=$(date +%s)
in_terminal "$work/alone.raw" 8 "wine '$exe'"
rc=$?
took=$(( $(date +%s) - start ))
plain "$work/alone.raw" >"$work/alone.txt"
check "own console: the help is shown" "$(has "$work/alone.txt" "$(gbk 用法：)qkCaller [--raw]")"
check "own console: it asks for a key" "$(has "$work/alone.txt" "$(gbk 按任意键关闭此窗口。)")"
check "own console: it waited for the key (${took} s, key after 8 s)" "$( [ "$took" -ge 8 ] && echo 1 || echo 0)"
check "own console: exit status 0 after the key" "$( [ "$rc" = 0 ] && echo 1 || echo 0)" "$rc"

# ---- redirected: one encoding for the whole file, CR LF
redirect() {  # redirect OUT [ENV=VALUE] ARGS...
  local out=$1
  shift
  (cd "$dir/$zw" && env "$@" >"$out" 2>/dev/null </dev/null)
}
crlf_only() {  # every LF has its CR
  local lf crlf
  lf=$(LC_ALL=C tr -cd '\n' <"$1" | wc -c)
  crlf=$(LC_ALL=C grep -c $'\r$' "$1")
  [ "$lf" -gt 0 ] && [ "$lf" = "$crlf" ] && echo 1 || echo 0
}
redirect "$work/file.utf8" wine "$exe" doctor
check "file: UTF-8, the folder as e4 b8 ad e6 96 87 5c" "$(has "$work/file.utf8" "$utf8_zw\\qkRN.dll")"
check "file: valid UTF-8 throughout" "$(iconv -f UTF-8 -t UTF-16 <"$work/file.utf8" >/dev/null 2>&1 && echo 1 || echo 0)"
check "file: the same Chinese texts" "$(has "$work/file.utf8" "[库]")"
check "file: CR LF line ends only" "$(crlf_only "$work/file.utf8")"
redirect "$work/file.gbk" wine "$exe" doctor --encoding gbk
check "file, --encoding gbk: the folder as d6 d0 ce c4 5c" "$(has "$work/file.gbk" "$zw\\qkRN.dll")"
check "file, --encoding gbk: GBK texts, CR LF" \
  "$(( $(has "$work/file.gbk" "[$(gbk 库)]") & $(crlf_only "$work/file.gbk") ))"
redirect "$work/env.gbk" QKCALLER_ENCODING=gbk wine "$exe" doctor
check "file, QKCALLER_ENCODING=gbk: GBK" "$(has "$work/env.gbk" "$zw\\qkRN.dll")"
redirect "$work/file.en" wine "$exe" doctor --lang en
check "file, --lang en: English" "$(( $(has "$work/file.en" "[library]") & $(has "$work/file.en" "$utf8_zw\\qkRN.dll") ))"
redirect "$work/env.en" QKCALLER_LANG=en wine "$exe" doctor
check "file, QKCALLER_LANG=en: English" "$(has "$work/env.en" "[host programs]")"

exit $failed
