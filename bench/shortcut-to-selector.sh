#!/usr/bin/env bash
# Time from the area shortcut's key event to the selector on screen: the first dimmed pixel read
# back from the X server, on a private X session of SIZE (default 1920x1080). The key events are
# sent through XTEST and the pixel polled through Xlib from one process, so no program start sits
# inside the measurement. Each run ends with Escape and waits for the display to come back.
# Last line: selector_ms=N (median of RUNS runs).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${RUNS:-9}
SIZE=${SIZE:-1920x1080}

bench_need build/tovrane-capture

bench_session "$SIZE"
# A capture folder, so the first launch opens no window of its own.
bench_capture_folder_settings
# A plain desktop whose colour shows the dimming.
xsetroot -solid "#8090a0"
bench_launch

python3 - "$work" "$RUNS" <<'PY'
import ctypes, ctypes.util, functools, statistics, sys, time
import benchlib
work, runs = sys.argv[1], int(sys.argv[2])
wait_until = functools.partial(benchlib.wait_until, step=0.0002)
benchlib.wait_launched(work)

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = x11.XSync.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(display)
width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
ZPIXMAP, ALL_PLANES = 2, 0xFFFFFFFF

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint32))]

# Far from the pointer's magnifier and from the hint at the top.
probe = (10, height - 10)

def pixel():
    image = x11.XGetImage(display, root, probe[0], probe[1], 1, 1, ALL_PLANES, ZPIXMAP)
    value = ctypes.cast(image, ctypes.POINTER(XImage)).contents.data[0] & 0xFFFFFF
    x11.XFree(ctypes.cast(image, ctypes.POINTER(XImage)).contents.data)
    x11.XFree(image)
    return value

def code(name):
    return x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))

def key(name, down):
    xtst.XTestFakeKeyEvent(display, code(name), 1 if down else 0, 0)

plain = pixel()

def one_run():
    key("Alt_L", True); key("Shift_L", True)
    x11.XSync(display, 0)
    start = time.monotonic()
    key("4", True)
    x11.XFlush(display)
    if not wait_until(lambda: pixel() != plain, 10):
        sys.exit("the selector did not appear")
    elapsed = (time.monotonic() - start) * 1000
    key("4", False); key("Shift_L", False); key("Alt_L", False)
    x11.XSync(display, 0)
    time.sleep(0.2)
    key("Escape", True); key("Escape", False)
    x11.XFlush(display)
    if not wait_until(lambda: pixel() == plain, 10):
        sys.exit("the selector did not close")
    time.sleep(0.5)
    return elapsed

one_run()  # warm-up: the first frame maps the shared-memory segment
times = [one_run() for _ in range(runs)]
print(f"display {width}x{height}, runs (ms):", benchlib.ms_text(times))
print(f"selector_ms={statistics.median(times):.1f}")
PY
