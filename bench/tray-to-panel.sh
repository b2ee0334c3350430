#!/usr/bin/env bash
# Time from a click on the tray icon to the panel painted with 24 recent captures and the
# thumbnails of the 8 it shows (1920x1080 screenshots), under a private X session with a tray host.
# Each opening empties the panel's own cache, as every opening does; the desktop's thumbnail store
# keeps what the first opening made. Last line: panel_ms=N (median of the repetitions' means).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
bench_need build/bench/tovrane-bench

bench_session

# Settings, thumbnail store and the pictures all live in the work folder.
TOVRANE_CONFIG_DIR="$work" XDG_CACHE_HOME="$work/cache" TMPDIR="$work" build/bench/tovrane-bench --benchmark_filter='BM_TrayClickToPanel' \
  --benchmark_format=json --benchmark_out="$work/out.json" --benchmark_out_format=json >/dev/null
python3 - "$work/out.json" <<'PY'
import statistics, sys
from benchlib import benchmark_runs, ms_text
runs = benchmark_runs(sys.argv[1])
times = [b["real_time"] for b in runs]
print("repetition means (ms):", ms_text(times))
print(f"first opening, nothing in the thumbnail store yet (ms): {runs[0].get('first_opening_ms', 0):.1f}")
print(f"panel_ms={statistics.median(times):.1f}")
PY
