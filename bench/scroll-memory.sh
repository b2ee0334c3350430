#!/usr/bin/env bash
# Peak resident memory of one scrolling capture: 80 frames of a 1920x1080 area over a long text
# shown full screen in a private X session, scrolled by real wheel clicks and stitched.
# Last line: scroll_peak_mib=N bound_mib=M, where the bound is the resident size before the run plus
# the joined image plus three frames (uncompressed RGBA).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

[ -x build/bench/tovrane-bench ] || cmake --build build -j3 --target tovrane-bench >/dev/null

bench_session

# 1200 lines of 320 varied columns, the view at the top of the scrollback.
python3 - "$work/text" <<'PY'
import random, sys
random.seed(7)
glyphs = "#@%&MWNBHXKRE8abcdefghijklmnop"
with open(sys.argv[1], "w") as f:
    for i in range(1, 1201):
        f.write("%04d " % i + "".join(random.choice(glyphs) for _ in range(314)) + "\n")
PY
xterm -fullscreen -fn fixed -b 0 +sb -sl 3000 -fg black -bg white -title tovrane-scroll-memory \
  -e sh -c "printf '\\033[?25l'; cat '$work/text'; exec sleep 600" &
bench_track $!
xdotool search --sync --name '^tovrane-scroll-memory$' >/dev/null
sleep 1
xdotool mousemove 960 540
for _ in $(seq 1 6); do xdotool click --repeat 60 --delay 1 4; done
sleep 1
xdotool mousemove 1919 1079

TOVRANE_SCROLL_AREA=0,0,1920,1080 build/bench/tovrane-bench --benchmark_filter='^BM_ScrollMemory/' \
  --benchmark_format=json >"$work/out.json" || { cat "$work/out.json"; exit 1; }
python3 - "$work/out.json" <<'PY'
import json, sys
run = json.load(open(sys.argv[1]))["benchmarks"][0]
if run.get("error_occurred"):
    sys.exit("benchmark failed: " + run.get("error_message", ""))
for key in ("frames", "idle_mib", "peak_mib", "result_mib", "frame_mib", "bound_mib"):
    print("%s=%.1f" % (key, run[key]))
if run.get("label"):
    print("warning=" + run["label"])
print("scroll_peak_mib=%d bound_mib=%d" % (round(run["peak_mib"]), round(run["bound_mib"])))
PY
