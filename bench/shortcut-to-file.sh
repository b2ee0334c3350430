#!/usr/bin/env bash
# Time from the Full-screen shortcut's key event to the saved capture file for a 1920x1080 display,
# beside scrot writing the same display, measured in one run under a private X session.
# Last line: ours_ms=N scrot_ms=M (medians; scrot_ms=n/a when scrot cannot be had).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${RUNS:-9}

[ -x build/tovrane-capture ] || bash scripts/build.sh >/dev/null
if ! command -v scrot >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends scrot >/dev/null 2>&1 || true
fi

session=$(bash scripts/xsession.sh start 1920x1080)
eval "$session"
work=$(mktemp -d)
cleanup() {
  [ -n "${program:-}" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null || true
  [ -n "${term:-}" ] && kill "$term" 2>/dev/null || true
  bash scripts/xsession.sh stop "$XSESSION_DIR"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/captures" "$work/config" "$work/scrot"

# A capture folder and the save-only action. The bookmark names the folder by path; its device and
# inode numbers are left 0, so the program renews it at start, as for a folder that was replaced.
python3 - "$work" <<'PY'
import base64, json, struct, sys
work = sys.argv[1]
path = (work + "/captures").encode()
record = b"TVBK" + bytes([1]) + struct.pack("<QQI", 0, 0, len(path)) + path
json.dump({"capture.outputFolderBookmark": {"$data": base64.b64encode(record).decode()},
           "screenshotPostAction": "none"}, open(work + "/config/defaults.json", "w"))
PY

# Something to capture: a terminal full of text.
xterm -geometry 160x50+40+40 -e sh -c 'ls -laR /usr/include | head -n 200; exec sleep 600' &
term=$!
TOVRANE_CONFIG_DIR="$work/config" build/tovrane-capture &
program=$!

python3 - "$work" "$RUNS" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])
folder, config = work + "/captures", work + "/config/defaults.json"

def wait_until(test, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.001)
    return False

def introduced():
    try:
        return json.load(open(config)).get("capture.didIntroduceMenu") is True
    except (OSError, ValueError):
        return False

# The launch records its introduction only after the shortcuts are registered.
if not wait_until(introduced, 30):
    sys.exit("the program did not finish launching")

def captures():
    return {e.name for e in os.scandir(folder) if e.name.endswith(".png") and not e.name.startswith(".")}

def ours():
    before = captures()
    start = time.monotonic()
    subprocess.run(["xdotool", "key", "alt+shift+3"], check=True)
    if not wait_until(lambda: len(captures()) > len(before), 20):
        sys.exit("no capture file appeared")
    return (time.monotonic() - start) * 1000

def scrot(i):
    start = time.monotonic()
    subprocess.run(["scrot", "-o", f"{work}/scrot/shot{i}.png"], check=True)
    return (time.monotonic() - start) * 1000

ours()  # warm-up: first frame maps the shared-memory segment
time.sleep(3.2)
ours_ms, scrot_ms = [], []
have_scrot = shutil.which("scrot") is not None
for i in range(runs):
    ours_ms.append(ours())
    time.sleep(3.2)  # the notice is gone, as between two captures a person takes
    if have_scrot:
        scrot_ms.append(scrot(i))
print("ours runs (ms):", " ".join(f"{v:.1f}" for v in ours_ms))
if have_scrot:
    print("scrot runs (ms):", " ".join(f"{v:.1f}" for v in scrot_ms))
print(f"ours_ms={statistics.median(ours_ms):.1f} scrot_ms=" + (f"{statistics.median(scrot_ms):.1f}" if have_scrot else "n/a"))
PY
