#!/usr/bin/env bash
# The program's resident memory at idle: started with a capture folder, one full-screen capture
# saved by its shortcut, the panel opened once by a click on the tray icon and closed again, then
# left alone. Samples are taken a few times while it idles; /proc/PID/status VmRSS.
# Last line: idle_rss_mib=N (the sample IDLE_S seconds after the panel closed, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
IDLE_S=${IDLE_S:-10}
bench_need build/tovrane-capture

bench_session
mkdir -p "$work/cache"
# A capture folder and the save-only action.
bench_capture_folder_settings '{"screenshotPostAction": "none", "AppleLanguages": ["en"]}'
bench_text_terminal -fn fixed
sleep 3 # the tray host lays out its bar before it takes icons in
bench_launch XDG_CACHE_HOME="$work/cache"

python3 - "$work" "$program" "$IDLE_S" <<'PY'
import functools, os, re, subprocess, sys, time
import benchlib
work, pid, idle_s = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
folder = work + "/captures"
wait_until = functools.partial(benchlib.wait_until, step=0.02)

def rss_mib():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return float("nan")

def parts():
    # Anonymous (heap, stacks), file-backed (code, fonts) and shared memory (frame segments).
    kinds = {}
    for line in open(f"/proc/{pid}/status"):
        for key in ("RssAnon", "RssFile", "RssShmem"):
            if line.startswith(key + ":"):
                kinds[key] = int(line.split()[1]) / 1024
    return " (" + ", ".join(f"{k[3:].lower()} {v:.1f}" for k, v in kinds.items()) + ")"

def captures():
    return [e.name for e in os.scandir(folder) if e.name.endswith(".png") and not e.name.startswith(".")]

def panel_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Tovrane Capture$"],
                         capture_output=True, text=True).stdout.split()
    shown = []
    for w in out:
        g = subprocess.run(["xdotool", "getwindowgeometry", w], capture_output=True, text=True).stdout
        if re.search(r"Geometry: 398x", g):
            shown.append(w)
    return shown

def tray_icon_centre():
    # The tray host's bar holds our icon as its only client window.
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    for line in tree.splitlines():
        m = re.search(r"\b(\d+)x(\d+)\+\d+\+\d+\s+\+(\d+)\+(\d+)", line)
        if m and '("tovrane-capture"' in line and int(m.group(1)) >= 16 and int(m.group(1)) < 64:
            w, h, x, y = map(int, m.groups())
            return x + w // 2, y + h // 2
    return None

benchlib.wait_launched(work)
print(f"after launch: {rss_mib():.1f} MiB" + parts())
subprocess.run(["xdotool", "mousemove", "960", "540"], check=True)
subprocess.run(["xdotool", "key", "alt+shift+3"], check=True)
if not wait_until(lambda: captures(), 20):
    sys.exit("no capture file appeared")
time.sleep(3.5)  # the notice is gone
print(f"after one capture: {rss_mib():.1f} MiB" + parts())

if not wait_until(lambda: tray_icon_centre() is not None, 10):
    print([l for l in subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout.splitlines() if "tovrane" in l]); sys.exit("the tray icon is not in the tray")
x, y = tray_icon_centre()
subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
if not wait_until(lambda: panel_windows(), 10):
    sys.exit("the panel did not open")
time.sleep(1)  # thumbnails in
print(f"panel open: {rss_mib():.1f} MiB" + parts())
subprocess.run(["xdotool", "key", "Escape"], check=True)
if not wait_until(lambda: not panel_windows(), 10):
    sys.exit("the panel did not close")
closed = time.monotonic()
samples = {}
for at in sorted({1.0, 5.0, idle_s, 35.0} if idle_s < 35 else {1.0, 5.0, idle_s}):
    time.sleep(max(0.0, closed + at - time.monotonic()))
    samples[at] = rss_mib()
    print(f"{at:.0f} s after closing the panel: {samples[at]:.1f} MiB" + parts())
print(f"idle_rss_mib={samples[idle_s]:.1f}")
PY
