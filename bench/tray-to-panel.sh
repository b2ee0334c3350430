#!/usr/bin/env bash
# Time from a click on the tray icon to the panel painted with 24 recent captures and the
# thumbnails of the 8 it shows (1920x1080 screenshots), under a private X session with a tray host.
# Each opening empties the panel's own cache, as every opening does; the desktop's thumbnail store
# keeps what the first opening made. Last line: panel_ms=N (median of the repetitions' means).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/tovrane-bench ] || bash scripts/build.sh >/dev/null

session=$(bash scripts/xsession.sh start 1920x1080)
eval "$session"
work=$(mktemp -d)
trap 'bash scripts/xsession.sh stop "$XSESSION_DIR"; rm -rf "$work"' EXIT

# Settings, thumbnail store and the pictures all live in the work folder.
TOVRANE_CONFIG_DIR="$work" XDG_CACHE_HOME="$work/cache" TMPDIR="$work" build/bench/tovrane-bench --benchmark_filter='BM_TrayClickToPanel' \
  --benchmark_format=json --benchmark_out="$work/out.json" --benchmark_out_format=json >/dev/null
python3 - "$work/out.json" <<'PY'
import json, statistics, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
if not runs or any(b.get("error_occurred") for b in runs):
    sys.exit("the benchmark did not run: " + "; ".join(b.get("error_message", "") for b in runs))
times = [b["real_time"] for b in runs]
print("repetition means (ms):", " ".join(f"{t:.1f}" for t in times))
print(f"first opening, nothing in the thumbnail store yet (ms): {runs[0].get('first_opening_ms', 0):.1f}")
print(f"panel_ms={statistics.median(times):.1f}")
PY
