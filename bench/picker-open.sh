#!/usr/bin/env bash
# Time from the Window shortcut to the window picker listing 20 windows with the thumbnails of its
# visible tiles painted, under a private X session with 20 terminals.
# Last line: picker_ms=N (median of the runs).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${RUNS:-9}
WINDOWS=20

bench_need build/bench/tovrane-bench

bench_session

# Terminals of different colours in a grid, each with some text.
colours=(203040 402030 204030 303030 504010 105040 401050 305050 503050 505030)
for i in $(seq 0 $((WINDOWS - 1))); do
  x=$((20 + (i % 5) * 370)); y=$((20 + (i / 5) * 260))
  xterm -title "Terminal $i" -geometry "56x14+$x+$y" -bg "#${colours[$((i % 10))]}" -fg white \
    -e sh -c 'ls -la /usr/lib | head -n 40; exec sleep 600' &
  bench_track $!
done
for i in $(seq 0 $((WINDOWS - 1))); do
  xdotool search --sync --name "^Terminal $i\$" >/dev/null
done

out="$work/picker.json"
TOVRANE_CONFIG_DIR="$work" build/bench/tovrane-bench --benchmark_filter='BM_PickerOpen' \
  --benchmark_repetitions="$RUNS" --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
python3 - "$out" <<'PY'
import statistics, sys
from benchlib import benchmark_runs, ms_text
times = [b["real_time"] for b in benchmark_runs(sys.argv[1])]  # milliseconds
print("runs (ms):", ms_text(times))
print(f"picker_ms={statistics.median(times):.1f}")
PY
