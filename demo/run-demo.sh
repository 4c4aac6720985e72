#!/usr/bin/env bash
# A café session against the stand-in host, step by step.
#   demo/run-demo.sh BIN    BIN: the Windows build's bin folder (qkRN.dll,
#                           qkCaller.exe, qkHelperHost.exe); a wineserver runs.
# Starts the stand-in host with demo/demo.conf, makes the calls a café's
# real-name system makes through qkCaller.exe, checks every answer, shows
# the library's log and exits 0 only when every step gave what it should.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?usage: run-demo.sh BIN}" && pwd)
wine_run=$here/../cmake/wine-run.sh
cd "$bin"

conf=demo.conf
host_out=demo-host.out
stop_file=demo-host.stop
caller_out=demo-caller.out
log=qkpluglog/qkrn.log
failed=0
host_pid=

stop_host() {
  [ -n "$host_pid" ] || return 0
  touch "$stop_file"
  for _ in $(seq 100); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  host_pid=
}
trap stop_host EXIT

# A value of the host's configuration (the texts the host answers with).
conf_value() { sed -n "s/^$1 *= *//p" "$here/demo.conf" | head -1; }
# Bytes of a text once it is GBK, as the host counts them.
gbk_length() { printf '%s' "$1" | iconv -f UTF-8 -t GBK | wc -c; }

step_no=0
# report WHAT GOT OK(1/0): one line per step
report() {
  step_no=$((step_no + 1))
  local verdict=OK
  if [ "$3" != 1 ]; then verdict=FAIL; failed=1; fi
  printf '%-4s %2d. %s: %s\n' "$verdict" "$step_no" "$1" "$2"
}

# The lines the tool printed for call number N (1-based): its result line
# and the fields under it.
call_block() {
  awk -v n="$1" '/^[^ ]/ { k++ } k == n { print }' "$caller_out"
}
result_of() { call_block "$1" | sed -n 's/^[A-Za-z]*: result \(-\{0,1\}[0-9]*\) .*/\1/p'; }
field_of() { call_block "$1" | sed -n "s/^  $2: //p"; }

# check N WHAT WANT-RESULT [FIELD WANT-TEXT]...: call N of the session gave
# the result and the field texts wanted
check() {
  local n=$1 what=$2 want=$3
  shift 3
  local got ok=1
  got=$(result_of "$n")
  [ "$got" = "$want" ] || ok=0
  local shown="result ${got:-none}"
  while [ $# -ge 2 ]; do
    local value
    value=$(field_of "$n" "$1")
    if [ "$value" != "\"$2\"" ]; then
      ok=0
      shown="$shown, $1=${value:-none} (want \"$2\")"
    else
      shown="$shown, $1=$value"
    fi
    shift 2
  done
  [ "$ok" = 1 ] || shown="$shown; want result $want"
  report "$what" "$shown" "$ok"
}

echo "== qkRN demo: a café session against the stand-in host"
echo "   caller -> qkRN.dll -> helper windows (stand-in host), log in $bin/$log"
echo

# A clean start: no member file, no server marker, no replies left over.
rm -f mem.dat qkServer.exe "$host_out" "$caller_out" "$stop_file" demo-host-messages.txt
LC_ALL=zh_CN.GBK "$wine_run" reg delete 'HKLM\Software\Brivane\qkrnEx' /f >/dev/null 2>&1 </dev/null || true
cp "$here/demo.conf" "$conf"

# ---- the host
"$wine_run" qkHelperHost.exe --config "$conf" >"$host_out" 2>&1 </dev/null &
host_pid=$!
ready=0
for _ in $(seq 200); do
  if grep -q "ready" "$host_out" 2>/dev/null; then ready=1; break; fi
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
report "Start the stand-in host (demo.conf)" \
  "$(head -1 "$host_out" 2>/dev/null | sed 's/^qkHelperHost: //')" "$ready"
if [ "$ready" != 1 ]; then
  cat "$host_out" 2>/dev/null
  echo "FAIL: the stand-in host did not start"
  exit 1
fi

# ---- the session: one caller process, as a café's real-name system is one
log_mark=$( [ -f "$log" ] && stat -c %s "$log" || echo 0)
"$wine_run" qkCaller.exe \
  RegisterToQK \
  BrushCardInfoToQK scard=8001234 \
  GetActivation cbIDCard=8001234 sCardID=8001234 sIDCard=330102199001011234 \
  GetDATAttr \
  qkhcbGetSomeStr request=welcome-text \
  AppUpMachine scard=8001234 \
  AppDownMachine scard=8001234 \
  GetMember capacity=4096 \
  >"$caller_out" 2>&1 </dev/null
caller_rc=$?
# The tool writes Windows line ends when redirected.
sed -i 's/\r$//' "$caller_out"
sleep 0.3  # the host prints what it received every 50 ms

attr_reply=$(conf_value reply.2551)
text_reply=$(conf_value reply.2549)
member_text=$(conf_value member)

check 1 "Register with the host" 1
check 2 "Card 8001234 swiped at the counter" 1
check 3 "Is card 8001234 activated? (reply filled in)" 1 \
  cbIDCard 8001234 sCardID 8001234 item2 张三 sIDCard 330102199001011234 slot0 上网卡
check 4 "Ask for the card's attributes" "$(gbk_length "$attr_reply")" \
  slot0 金卡会员 slot1 余额25元 slot2 "积分 120"
check 5 "Ask the host for a text" "$(gbk_length "$text_reply")" answer "$text_reply"
check 6 "Card 8001234 goes online at a machine" 1
check 7 "Card 8001234 goes offline again" 1
check 8 "Fetch the member list" 0 text "$member_text"

# Every call left its closing line in the log.
closing=$(tail -c +$((log_mark + 1)) "$log" 2>/dev/null | iconv -f GBK -t UTF-8 | grep -c ']返回:')
[ "$closing" = 8 ] && ok=1 || ok=0
report "The log holds every call" "$closing closing lines of 8" "$ok"
[ "$caller_rc" = 0 ] || report "qkCaller finished" "exit status $caller_rc" 0

stop_host
sed -i 's/\r$//' "$host_out"

echo
echo "== What the caller tool printed"
sed 's/^/   /' "$caller_out"
echo
echo "== What the stand-in host received"
sed 's/^/   /' "$host_out"
echo
echo "== The library's log of this session ($log, GBK shown as UTF-8)"
tail -c +$((log_mark + 1)) "$log" | iconv -f GBK -t UTF-8 | tr -d '\r' | sed 's/^/   /'
echo
if [ "$failed" = 0 ]; then
  echo "== demo passed: every step gave what it should"
else
  echo "== demo FAILED: see the steps marked FAIL above"
fi
exit "$failed"
