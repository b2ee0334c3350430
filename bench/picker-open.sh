#!/usr/bin/env bash
# Time from the Window shortcut to the window picker listing 20 windows with the thumbnails of its
# visible tiles painted, under a private X session with 20 terminals.
# Last line: picker_ms=N (median of the runs).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-9}
WINDOWS=20

[ -x build/bench/tovrane-bench ] || bash scripts/build.sh >/dev/null

eval "$(bash scripts/xsession.sh start 1920x1080)"
work=$(mktemp -d)
terms=()
cleanup() {
  for pid in "${terms[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash scripts/xsession.sh stop "$XSESSION_DIR"
  rm -rf "$work"
}
trap cleanup EXIT

# Terminals of different colours in a grid, each with some text.
colours=(203040 402030 204030 303030 504010 105040 401050 305050 503050 505030)
for i in $(seq 0 $((WINDOWS - 1))); do
  x=$((20 + (i % 5) * 370)); y=$((20 + (i / 5) * 260))
  xterm -title "Terminal $i" -geometry "56x14+$x+$y" -bg "#${colours[$((i % 10))]}" -fg white \
    -e sh -c 'ls -la /usr/lib | head -n 40; exec sleep 600' &
  terms+=($!)
done
for i in $(seq 0 $((WINDOWS - 1))); do
  xdotool search --sync --name "^Terminal $i\$" >/dev/null
done

out="$work/picker.json"
TOVRANE_CONFIG_DIR="$work" build/bench/tovrane-bench --benchmark_filter='BM_PickerOpen' \
  --benchmark_repetitions="$RUNS" --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
python3 - "$out" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
if not runs or any(b.get("error_occurred") for b in runs):
    sys.exit("the benchmark did not run: " + "; ".join(b.get("error_message", "") for b in runs))
times = [b["real_time"] for b in runs]  # milliseconds
print("runs (ms):", " ".join(f"{t:.1f}" for t in times))
print(f"picker_ms={statistics.median(times):.1f}")
PY
