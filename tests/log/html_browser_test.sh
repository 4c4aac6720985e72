#!/bin/bash
# The page of `log --html` in a real browser (headless Chromium): the DOM
# holds the timeline's SVG with one failure mark per hour and kind for the
# multi-day fixture, no request leaves the page, and the screenshot shows
# the timeline's colours.
#   html_browser_test.sh LOG_PAGE_EXE FIXTURE OUT_DIR
set -u
page_exe=$1 fixture=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
fail() { echo "FAIL: $*"; exit 1; }

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "SKIP: chromium is not installed (./build.sh installs it; apt-get install chromium)"
  exit 77
fi

"$page_exe" "$fixture" "$out/page.html" >"$out/log.txt" 2>&1 || fail "log_page: $(cat "$out/log.txt")"

# Stands alone: no address of anything elsewhere, nothing to run.
if grep -Eiq 'https?:|src=|href=|<script|url\(|@import|<link' "$out/page.html"; then
  fail "the page names something outside itself: $(grep -Eio '.{20}(https?:|src=|href=|<script|url\(|@import|<link).{20}' "$out/page.html" | head -3)"
fi

flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
  --disable-sync --disable-default-apps --disable-extensions --no-default-browser-check
  --user-data-dir="$out/profile" --host-resolver-rules="MAP * ~NOTFOUND" --proxy-server=127.0.0.1:9
  --hide-scrollbars --window-size=1200,1400)
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
url=file://$out/page.html

timeout 120 "$browser" "${flags[@]}" --log-net-log="$out/netlog.json" --dump-dom "$url" \
  >"$out/dom.html" 2>"$out/chromium-dom.err" </dev/null || fail "chromium --dump-dom: $(tail -3 "$out/chromium-dom.err")"
timeout 120 "$browser" "${flags[@]}" --screenshot="$out/shot.png" "$url" \
  >/dev/null 2>"$out/chromium-shot.err" </dev/null || fail "chromium --screenshot: $(tail -3 "$out/chromium-shot.err")"

python3 - "$out" <<'PY' || exit 1
import json, re, struct, sys, zlib
out = sys.argv[1]
dom = open(out + "/dom.html", encoding="utf-8").read()
def fail(msg):
    print("FAIL: " + msg); sys.exit(1)
m = re.search(r'<svg id="timeline".*?</svg>', dom, re.S)
if not m: fail("no timeline SVG in the DOM")
marks = re.findall(r'<rect class="fail ([a-z]+)" data-n="(\d+)"', m.group(0))
# multiday.log: five hours; 11 marks (hour and kind) for its 13 failing calls.
if len(marks) != 11: fail("%d failure marks in the timeline, want 11" % len(marks))
if sum(int(n) for _, n in marks) != 13: fail("the marks stand for %d calls, want 13" % sum(int(n) for _, n in marks))
kinds = sorted(set(k for k, _ in marks))
if kinds != ["failed", "nowindow", "refused", "timedout", "unfinished"]: fail("kinds drawn: %s" % kinds)
if '<svg id="durations"' not in dom: fail("no durations SVG in the DOM")

# No request from the page: the requests whose top frame is the file (the
# browser's own, to its update and time services, are not the page's and
# go nowhere: no name resolves and the proxy is a closed port).
log = json.load(open(out + "/netlog.json"))
types = {v: k for k, v in log["constants"]["logEventTypes"].items()}
away = []
for e in log.get("events", []):
    p = e.get("params", {})
    if types.get(e["type"]) != "URL_REQUEST_START_JOB" or "url" not in p: continue
    if p.get("network_isolation_key", "").startswith("file://") and not p["url"].startswith(("file:", "data:")):
        away.append(p["url"])
if away: fail("requests left the page: %s" % away[:5])

# The screenshot: an image of more than one colour, with the timeline's
# colours on it (worked, failed, refused).
data = open(out + "/shot.png", "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n": fail("the screenshot is no PNG")
pos, idat, w = 8, b"", 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
if depth != 8 or ctype not in (2, 6): fail("PNG of depth %d, colour type %d" % (depth, ctype))
bpp = 3 if ctype == 2 else 4
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
colours = {}
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    if f == 1:
        for i in range(bpp, stride): line[i] = (line[i] + line[i - bpp]) & 255
    elif f == 2:
        for i in range(stride): line[i] = (line[i] + prev[i]) & 255
    elif f == 3:
        for i in range(stride): line[i] = (line[i] + ((line[i - bpp] if i >= bpp else 0) + prev[i]) // 2) & 255
    elif f == 4:
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp * 2):
        c = bytes(line[x:x + 3])
        colours[c] = colours.get(c, 0) + 1
    prev = line
if len(colours) < 2: fail("the screenshot is of one colour: blank")
for name, rgb in (("worked", "7fb3d5"), ("failed", "c0392b"), ("refused", "e67e22")):
    if bytes.fromhex(rgb) not in colours: fail("the screenshot shows no %s colour #%s" % (name, rgb))
print("OK: %d failure marks for 13 calls, no request left the page, screenshot %dx%d of %d colours" % (len(marks), w, h, len(colours)))
PY
