#!/usr/bin/env bash
# Time from the Full-screen shortcut's key event to the editor window painted on screen for a
# 1920x1080 display (the default after-capture action), measured under a private X session.
# Painted means: the window is viewable and its tool column shows the window's own background.
# Last line: editor_ms=N (median).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${RUNS:-7}

bench_need build/tovrane-capture

bench_session
mkdir -p "$work/config"
echo '{"AppleLanguages": ["en"]}' > "$work/config/defaults.json"
bench_text_terminal
bench_launch

python3 - "$work" "$RUNS" <<'PY'
import ctypes, statistics, subprocess, sys, time
from benchlib import ms_text, wait_launched, wait_until
work, runs = sys.argv[1], int(sys.argv[2])

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XDestroyImage.argtypes = [ctypes.c_void_p]
x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong)]
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)

def pixel(px, py):
    image = x.XGetImage(display, root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    value = x.XGetPixel(image, 0, 0) & 0xFFFFFF
    x.XDestroyImage(image)
    return value

def origin(window):
    rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    x.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
    return rx.value, ry.value

wait_launched(work)

def editors():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"^Tovrane Shot .*\.png$"],
                         capture_output=True, text=True).stdout.split()
    return [int(w) for w in out]

def close_all():
    for w in editors():
        subprocess.run(["xdotool", "windowclose", str(w)], check=False)
    wait_until(lambda: not editors(), 5)

chrome = None  # the tool column's colour, learnt from the first window once it has settled

def once():
    global chrome
    before = set(editors())
    start = time.monotonic()
    subprocess.run(["xdotool", "key", "alt+shift+3"], check=True)
    def painted():
        new = [w for w in editors() if w not in before]
        if not new:
            return None
        ox, oy = origin(new[0])
        colour = pixel(ox + 24, oy + 30)
        if chrome is None:
            return new[0] if colour not in (None, 0) else None
        return new[0] if colour == chrome else None
    window = wait_until(painted, 20)
    elapsed = (time.monotonic() - start) * 1000
    if not window:
        sys.exit("no editor window appeared")
    if chrome is None:
        time.sleep(0.5)
        ox, oy = origin(window)
        chrome = pixel(ox + 24, oy + 30)
    time.sleep(0.3)
    close_all()
    time.sleep(3.2)  # the notices of the last capture are gone
    return elapsed

once()  # warm-up: first frame maps the shared-memory segment, first window loads the style
results = [once() for _ in range(runs)]
print("editor runs (ms):", ms_text(results))
print(f"editor_ms={statistics.median(results):.0f}")
PY
