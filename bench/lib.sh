# Shared by the bench/ scripts; sourced from the repository root after `set -euo pipefail`.
# Each script starts a private X session with a work folder, maybe the program with its settings in
# that folder, and leaves its own measurement to Python (helpers in bench/benchlib.py).

# The Python snippets import benchlib from here.
export PYTHONPATH="$PWD/bench${PYTHONPATH:+:$PYTHONPATH}"

bench_pids=() # started by the script, stopped newest first when it ends

# Builds the project unless FILE (a built program) is already there.
bench_need() {
  [ -x "$1" ] || bash scripts/build.sh >/dev/null
}

# Starts a private X session of SIZE (default 1920x1080) and a work folder ($work), and stops both,
# with everything handed to bench_track, when the script ends.
bench_session() {
  local session
  session=$(bash scripts/xsession.sh start "${1:-1920x1080}")
  eval "$session"
  work=$(mktemp -d)
  trap bench_cleanup EXIT
}

bench_track() {
  bench_pids+=("$1")
}

bench_cleanup() {
  local i pid
  for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do
    pid=${bench_pids[i]}
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  bash scripts/xsession.sh stop "$XSESSION_DIR"
  rm -rf "$work"
}

# Settings in $work/config with $work/captures as the capture folder, plus the entries of the JSON
# object EXTRA. The bookmark names the folder by path; its device and inode numbers are left 0, so
# the program renews them at start, as for a folder that was replaced.
bench_capture_folder_settings() {
  local extra=${1:-}
  [ -n "$extra" ] || extra='{}'
  mkdir -p "$work/captures" "$work/config"
  python3 - "$work" "$extra" <<'PY'
import base64, json, struct, sys
work, extra = sys.argv[1], json.loads(sys.argv[2])
path = (work + "/captures").encode()
record = b"TVBK" + bytes([1]) + struct.pack("<QQI", 0, 0, len(path)) + path
json.dump({"capture.outputFolderBookmark": {"$data": base64.b64encode(record).decode()}, **extra},
          open(work + "/config/defaults.json", "w"))
PY
}

# Something to capture: a terminal full of text. Arguments go to xterm first.
bench_text_terminal() {
  xterm "$@" -geometry 160x50+40+40 -e sh -c 'ls -laR /usr/include | head -n 200; exec sleep 600' &
  bench_track $!
}

# Starts the program with its settings in $work/config and the further VAR=VALUE pairs given; $program
# is its process. benchlib.wait_launched tells when it is ready.
bench_launch() {
  env TOVRANE_CONFIG_DIR="$work/config" "$@" build/tovrane-capture &
  program=$!
  bench_track "$program"
}
