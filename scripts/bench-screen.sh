#!/usr/bin/env bash
# Runs the display-freezing benchmarks on a private 3840x2160 X session that also has two
# 1920x1080 monitors (made with xrandr --setmonitor), so every size has a display to freeze.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/tovrane-bench ] || bash scripts/build.sh
eval "$(bash scripts/xsession.sh start 3840x2160)"
trap 'bash scripts/xsession.sh stop "$XSESSION_DIR"' EXIT
xrandr --setmonitor bench-left 1920/508x1080/286+0+0 none
xrandr --setmonitor bench-right 1920/508x1080/286+1920+0 none
build/bench/tovrane-bench --benchmark_filter="${FILTER:-BM_RawShmGrab|BM_FrozenDisplays|BM_FreezeBesideRawGrab}" "$@"
