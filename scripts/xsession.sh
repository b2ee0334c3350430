#!/usr/bin/env bash
# A private X session for tests and benchmarks: Xvfb 1920x1080, openbox, trayer.
#   eval "$(scripts/xsession.sh start [WIDTHxHEIGHT])"   prints DISPLAY and XSESSION_DIR exports
#   scripts/xsession.sh stop "$XSESSION_DIR"             stops each process by its recorded PID
set -euo pipefail

wait_for() { # command, tries of 50 ms
  local tries=$2
  until eval "$1" >/dev/null 2>&1; do
    tries=$((tries - 1)); [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

fail() { # dir, message, log to show
  echo "$2" >&2
  cat "$1/$3.log" >&2 || true
  stop "$1"
  exit 1
}

start() {
  local size=${1:-1920x1080}
  local dir; dir=$(mktemp -d /tmp/tovrane-xsession-XXXXXX)
  local n
  # A random free display number, so sessions started side by side do not collide.
  while :; do
    n=$((100 + RANDOM % 800))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp +extension XTEST +extension Composite \
    +extension RANDR -ac >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  export DISPLAY=":$n"
  wait_for "xdpyinfo -display :$n" 200 || fail "$dir" "Xvfb did not start" xvfb
  local attempt
  for attempt in 1 2 3; do
    openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    echo $! >"$dir/openbox.pid"
    wait_for "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 100 && break
    kill "$(cat "$dir/openbox.pid")" 2>/dev/null || true
    [ "$attempt" -lt 3 ] || fail "$dir" "openbox did not start" openbox
  done
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$dir/trayer.log" 2>&1 &
  echo $! >"$dir/trayer.pid"
  wait_for "xprop -root | grep -q _NET_SYSTEM_TRAY_S0 || xwininfo -root -tree | grep -q -i trayer" 100 || true
  mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime"
  echo "export DISPLAY=:$n XSESSION_DIR=$dir XDG_RUNTIME_DIR=$dir/runtime"
}

stop() {
  local dir=$1 p
  for p in trayer openbox xvfb; do
    [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null || true
  done
  sleep 0.2
  for p in trayer openbox xvfb; do
    [ -f "$dir/$p.pid" ] && kill -9 "$(cat "$dir/$p.pid")" 2>/dev/null || true
  done
  rm -rf "$dir"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start [WxH] | stop DIR" >&2; exit 2 ;;
esac
