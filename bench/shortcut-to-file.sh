#!/usr/bin/env bash
# Time from the Full-screen shortcut's key event to the saved capture file for a 1920x1080 display,
# beside scrot writing the same display, measured in one run under a private X session.
# Last line: ours_ms=N scrot_ms=M (medians; scrot_ms=n/a when scrot cannot be had).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${RUNS:-9}

bench_need build/tovrane-capture
if ! command -v scrot >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends scrot >/dev/null 2>&1 || true
fi

bench_session
mkdir -p "$work/scrot"
# A capture folder and the save-only action.
bench_capture_folder_settings '{"screenshotPostAction": "none"}'
bench_text_terminal
bench_launch

python3 - "$work" "$RUNS" <<'PY'
import os, shutil, statistics, subprocess, sys, time
from benchlib import ms_text, wait_launched, wait_until
work, runs = sys.argv[1], int(sys.argv[2])
folder = work + "/captures"
wait_launched(work)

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
print("ours runs (ms):", ms_text(ours_ms))
if have_scrot:
    print("scrot runs (ms):", ms_text(scrot_ms))
print(f"ours_ms={statistics.median(ours_ms):.1f} scrot_ms=" + (f"{statistics.median(scrot_ms):.1f}" if have_scrot else "n/a"))
PY
