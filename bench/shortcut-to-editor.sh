#!/usr/bin/env bash
# Time from the Full-screen shortcut's key event to the editor window painted on screen for a
# 1920x1080 display (the default after-capture action), measured under a private X session with a
# capture folder already chosen, so no window of the first launch is open. The key events are sent
# through XTEST and the window polled through Xlib from one process, so no program start sits
# inside the measurement. Painted means: the window is viewable, its tool column shows the window's
# own background and its canvas shows the picture, not the empty grey behind it.
# Last line: editor_ms=N (median of RUNS runs).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
RUNS=${RUNS:-9}

bench_need build/tovrane-capture

bench_session
bench_capture_folder_settings '{"AppleLanguages": ["en"]}'
bench_text_terminal
bench_launch

python3 - "$work" "$RUNS" <<'PY'
import ctypes, ctypes.util, functools, statistics, sys, time
import benchlib
work, runs = sys.argv[1], int(sys.argv[2])
wait_until = functools.partial(benchlib.wait_until, step=0.0005)

x = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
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
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Windows come and go while they are polled: an error about one that has gone is not fatal.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, event: 0)
x.XSetErrorHandler(ignore_errors)

display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
CLIENTS = x.XInternAtom(display, b"_NET_CLIENT_LIST", 0)
NAME = x.XInternAtom(display, b"_NET_WM_NAME", 0)
PROTOCOLS = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
DELETE = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
UNDER_PAGE = 0x9A9A9A  # the grey behind the picture

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 16)]

def close(window):
    """Asks the window to close as its title bar's close button does (destroying it instead would
    leave the program a window it still believes open)."""
    message = ClientMessage(type=33, window=window, message_type=PROTOCOLS, format=32)  # ClientMessage
    message.data[0], message.data[1] = DELETE, 0
    x.XSendEvent(display, window, 0, 0, ctypes.byref(message))
    x.XFlush(display)

def prop(window, atom, length):
    kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x.XGetWindowProperty(display, window, atom, 0, length, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                            ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return fmt.value, count.value, None
    return fmt.value, count.value, data

def clients():
    fmt, count, data = prop(root, CLIENTS, 4096)
    if data is None:
        return []
    out = list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count])
    x.XFree(data)
    return out

def title(window):
    fmt, count, data = prop(window, NAME, 1024)
    if data is None:
        return ""
    text = ctypes.string_at(data, count).decode("utf-8", "replace")
    x.XFree(data)
    return text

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

def code(name):
    return x.XKeysymToKeycode(display, x.XStringToKeysym(name.encode()))

def key(name, down):
    xtst.XTestFakeKeyEvent(display, code(name), 1 if down else 0, 0)

def editors():
    return [w for w in clients() if title(w).startswith("Tovrane Shot ") and title(w).endswith(".png")]

benchlib.wait_launched(work)

def close_all():
    for w in editors():
        close(w)
    wait_until(lambda: not editors(), 5)

chrome = None  # the tool column's colour, learnt from the first window once it has settled

def once():
    global chrome
    before = set(editors())
    key("Alt_L", True); key("Shift_L", True)
    x.XSync(display, 0)
    start = time.monotonic()
    key("3", True)
    x.XFlush(display)
    def painted():
        new = [w for w in editors() if w not in before]
        if not new:
            return None
        ox, oy = origin(new[0])
        colour = pixel(ox + 24, oy + 30)
        if colour is None or colour == 0 or (chrome is not None and colour != chrome):
            return None
        # The canvas: the picture, not the empty area behind it.
        return new[0] if pixel(ox + 520, oy + 400) not in (None, UNDER_PAGE) else None
    window = wait_until(painted, 20)
    elapsed = (time.monotonic() - start) * 1000
    key("3", False); key("Shift_L", False); key("Alt_L", False)
    x.XSync(display, 0)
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
print("editor runs (ms):", benchlib.ms_text(results))
print(f"editor_ms={statistics.median(results):.0f}")
PY
