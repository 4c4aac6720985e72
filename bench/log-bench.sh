#!/usr/bin/env bash
# `qkCaller log` under Wine on logs of 50 MB, 250 MB and 1 GB made by
# repeating real lines of the library's log (the test fixtures, moved to a
# new hour every copy so the log spans weeks), beside main's `log` in the
# same run where it can run. Per run: the time, the peak memory (the tool's
# own peak working set, --peak-memory; and the wine process's maximum
# resident set as the kernel counts it) and MB/s. Called by run-bench.sh,
# with Wine's server up.
#   bench/log-bench.sh BUILD_DIR [SIZES_MB...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
shift
if [ $# -gt 0 ]; then sizes=("$@"); else sizes=(50 250 1024); fi
out=$build/bench-log
mkdir -p "$out"
tool=$build/win32/bin/qkCaller.exe
export LC_ALL=zh_CN.GBK QKCALLER_LANG=en

# ---- main's qkCaller, built from its own sources in a folder of its own
main_tool=$out/main/build/bin/qkCaller.exe
main_rev=$(git -C "$here" rev-parse --verify -q main 2>/dev/null || true)
if [ -n "$main_rev" ] && [ "$(cat "$out/main/rev" 2>/dev/null)" != "$main_rev" ]; then
  echo "== main's qkCaller (${main_rev:0:7}), for the comparison"
  rm -rf "$out/main" && mkdir -p "$out/main/src"
  git -C "$here" archive "$main_rev" | tar -x -C "$out/main/src"
  if cmake -S "$out/main/src" -B "$out/main/build" -DCMAKE_TOOLCHAIN_FILE="$out/main/src/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out/main/build.log" 2>&1 &&
     cmake --build "$out/main/build" -j "${QK_JOBS:-4}" --target qkCaller >>"$out/main/build.log" 2>&1; then
    echo "$main_rev" >"$out/main/rev"
  else
    echo "   (main's qkCaller did not build; see $out/main/build.log)"
  fi
fi
[ -f "$main_tool" ] || main_tool=

# ---- the logs: 50 MB of real lines, re-stamped; the larger ones copies of it
# with later days.
avail=$(df -Pm "$out" | awk 'NR==2 {print $4}')
need=$(( (50 + 250 + 1024) * 2 ))
if [ "$avail" -lt "$need" ]; then
  echo "   only $avail MB free under $out: the 1 GB log is left out"
  sizes=(50 250)
fi
python3 - "$out" "$here/tests/unit/testdata/logs" "${sizes[@]}" <<'PY'
import os, sys
out, fixtures, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
runs = [open(os.path.join(fixtures, n), "rb").read() for n in ("calls.log", "failures.log", "interleaved.log", "unfinished.log")]
block = []
for r in runs:
    for line in r.split(b"\n"):
        if len(line) > 23 and line[4:5] == b"-" and line[10:11] == b" ":
            block.append(line[13:] + b"\n")  # ":MM:SS.mmm [tid]text"
def days(n):  # civil date n days after 2026-12-01
    import datetime
    d = datetime.date(2026, 12, 1) + datetime.timedelta(days=n)
    return d.strftime("%Y-%m-%d").encode()
for mb in sizes:
    path = os.path.join(out, "log-%d.log" % mb)
    want = mb * 1024 * 1024
    if os.path.exists(path) and os.path.getsize(path) == want: continue
    with open(path + ".tmp", "wb") as f:
        written, hour = 0, 0
        while written < want:
            prefix = days(hour // 24) + b" %02d" % (hour % 24)
            chunk = b"".join(prefix + l for l in block) * 8
            if written + len(chunk) > want:
                chunk = chunk[:want - written]
            f.write(chunk)
            written += len(chunk)
            hour += 1
    os.replace(path + ".tmp", path)
PY

# ---- one run: the tool's own figures, the kernel's, the wall clock
run() {  # run NAME EXE LOG ARGS...
  local name=$1 exe=$2 log=$3 opts=$4
  shift 4
  local winlog
  winlog=$(winepath -w "$log" 2>/dev/null)
  local t0 t1 rc peak kb
  t0=$(date +%s.%N)
  set +e
  /usr/bin/time -f '%M' -o "$out/time.txt" timeout 600 wine "$exe" log "$winlog" "$@" \
    >/dev/null 2>"$out/err.txt" </dev/null
  rc=$?
  set -e
  t1=$(date +%s.%N)
  kb=$(tail -1 "$out/time.txt" 2>/dev/null || echo 0)
  peak=$(tr -d '\r' <"$out/err.txt" | sed -n 's/^peak-memory: \([0-9]*\) KB, time: \([0-9]*\) ms$/\1 \2/p' | tail -1)
  local mb secs
  mb=$(( $(stat -c %s "$log") / 1048576 ))
  secs=$(awk "BEGIN {print $t1 - $t0}")
  local tool_kb=${peak%% *} tool_ms=${peak##* }
  local shown
  if [ $rc = 0 ]; then shown=ok; else shown="exit $rc: $(grep -v '^peak-memory' "$out/err.txt" | head -1 | cut -c1-60)"; fi
  local speed=- toolsecs=-
  if [ -n "$peak" ]; then
    toolsecs=$(awk "BEGIN {printf \"%.2f\", $tool_ms / 1000}")
    speed=$(awk "BEGIN {printf \"%.0f\", $mb / ($tool_ms / 1000)}")
    tool_kb=$((tool_kb / 1024))
  else
    speed=$(awk "BEGIN {printf \"%.0f\", $mb / $secs}")
    tool_kb=-
  fi
  printf '%-5s %5s MB  %-10s %8.2f s %8s s %7s MB/s %8s MB %8s MB  %s\n' "$name" "$mb" "${opts:-(calls)}" "$secs" \
    "$toolsecs" "$speed" "$tool_kb" "$((kb / 1024))" "$shown"
  echo "$name $mb ${opts:--} $secs $kb $rc" >>"$out/results.txt"
}

: >"$out/results.txt"
echo "== qkCaller log under Wine: time (wall clock, with Wine's start), MB/s, peak working set (the tool's own), maximum resident set (the kernel's)"
printf '%-5s %8s  %-10s %10s %10s %12s %11s %11s  %s\n' tool log options wall "in tool" "speed" "peak WS" "max RSS" result
# Wine's own start, for the figures above.
t0=$(date +%s.%N); wine cmd /c exit >/dev/null 2>&1 </dev/null || true; t1=$(date +%s.%N)
echo "   (Wine starts a program in $(awk "BEGIN {printf \"%.2f\", $t1 - $t0}") s)"
for mb in "${sizes[@]}"; do
  log=$out/log-$mb.log
  run this "$tool" "$log" "" --peak-memory
  run this "$tool" "$log" --by-hour --peak-memory --by-hour
  run this "$tool" "$log" --html --peak-memory --html "$(winepath -w "$out/page-$mb.html" 2>/dev/null)"
  if [ -n "$main_tool" ] && [ "$mb" -le 250 ]; then run main "$main_tool" "$log" ""; fi
done
# The ratios, side by side.
python3 - "$out/results.txt" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
this = {r[1]: r for r in rows if r[0] == "this" and r[2] == "-"}
for r in rows:
    t = this.get(r[1]) if r[0] == "main" else None
    if not t: continue
    if r[5] != "0":
        print("   %s MB: main's log fails (exit %s, max RSS %d MB); this one: %.2f s, max RSS %d MB" % (r[1], r[5], int(r[4]) // 1024, float(t[3]), int(t[4]) // 1024))
    else:
        print("   %s MB: this one in %.2f x the time and %.3f x the memory of main's (%.2f s / %.2f s, max RSS %d MB / %d MB)" % (
            r[1], float(t[3]) / float(r[3]), int(t[4]) / int(r[4]), float(t[3]), float(r[3]), int(t[4]) // 1024, int(r[4]) // 1024))
PY
