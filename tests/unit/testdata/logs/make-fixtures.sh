#!/bin/bash
# Makes the log fixtures of the log reader's tests from real runs: the real
# qkRN.dll, called by qkCaller.exe, against the stand-in host, under Wine.
# Run from the worktree after a win32 build: tests/unit/testdata/logs/make-fixtures.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
bin=$root/build/win32/bin
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix} WINEARCH=win32 WINEDEBUG=-all LC_ALL=zh_CN.GBK
cd "$bin"
log=qkpluglog/qkrn.log
host() { wine qkHelperHost.exe --config "$root/demo/demo.conf" --quiet --seconds 60 --stop-file fixture-host.stop "$@" \
  >/dev/null 2>&1 </dev/null & sleep 3; }
stop() { touch fixture-host.stop; sleep 2; rm -f fixture-host.stop; }
caller() { wine qkCaller.exe "$@" >/dev/null 2>&1 </dev/null; }
fresh() { rm -f "$log" mem.dat; }
wineserver -p >/dev/null 2>&1 </dev/null &
sleep 1
rm -f fixture-host.stop
# Which fixtures to make (all by default).
want=" ${*:-calls failures interleaved unfinished} "
wanted() { [[ "$want" == *" $1 "* ]]; }

# One process: a refused call, registration, then every kind of export.
if wanted calls; then
  fresh; host
  caller GetOnline AddMember BrushSecond RegisterToQK BrushCardInfoToQK scard=8001234 ActivationCard scard=8001234 \
    AddMember BrushSecond AIOBrushCard scard=8001234 AppUpMachine scard=8001234 AppDownMachine scard=8001234 \
    SetScanServerIP ServerIP=10.0.0.9 IsOpen=on SetPoliceCenterInfo IP=10.0.0.1 Port=8080 AreaCode=330100 IsOpen=off \
    GetActivation cbIDCard=8001234 sCardID=8001234 qkhcbGetSomeStr GetDATAttr GetMember GetSomeThing qkhcbAddCharge SMControl \
    NonlicetUserInfoToQK AIOBrushSecond scard=8001234 GetOnline
  stop; cp "$log" "$here/calls.log"
fi

# Failures: a send that times out, a stale handle (1400), no server window.
if wanted failures; then
  fresh; host --no-server --delay 2540=1500
  wine reg add 'HKCU\Software\Brivane\qkrn' /v SvrHnd /d 99999 /f >/dev/null 2>&1
  caller RegisterToQK BrushCardInfoToQK scard=1 AppUpMachine scard=2 GetOnline
  wine reg delete 'HKCU\Software\Brivane\qkrn' /v SvrHnd /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Brivane\qkrn' /v CslHnd /d 5 /f >/dev/null 2>&1
  caller RegisterToQK SMControl
  stop; cp "$log" "$here/failures.log"
fi

# Two caller processes at once: one waits 3 s for its GetActivation
# while the other makes its calls, so the calls interleave in one log. (The
# stand-in logging library locks per process: two processes appending at the
# same moment can tear or lose a line, so the second one writes only while
# the first waits.)
if wanted interleaved; then
  fresh; host --delay 2545=3000
  caller RegisterToQK GetActivation cbIDCard=8001234 GetOnline &
  sleep 1
  caller RegisterToQK BrushCardInfoToQK scard=21 GetOnline AppUpMachine scard=22 AddMember
  wait
  stop; cp "$log" "$here/interleaved.log"
fi

# A call cut off: the caller is ended while it waits for a slow reply.
if wanted unfinished; then
  fresh; host --delay 2545=8000
  wine qkCaller.exe RegisterToQK GetOnline GetActivation cbIDCard=8001234 >/dev/null 2>&1 </dev/null &
  pid=$!
  sleep 3
  kill -9 $pid 2>/dev/null
  sleep 1
  stop; cp "$log" "$here/unfinished.log"
fi

rm -f "$log"
wineserver -k
