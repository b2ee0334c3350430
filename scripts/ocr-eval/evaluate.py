#!/usr/bin/env python3
"""Scores the text reader on a folder of screens (NAME.png beside NAME.txt, as generate.py writes).

The reader runs through the benchmark program (one screen after another, each with all cores), so
each screen's time is measured as the user waits for it. Plain Tesseract reads every screen in its
page modes 6 (one block), 3 (automatic layout) and 11 (sparse text), through the library's C
interface; those readings are kept under build/ocr-plain and reused.

Figures, as the unit tests count them: character error rate (edit distance over code points, blanks
left out, divided by the expected length) and word recall (the share of expected words found, each
used once). A screen holding Hangul counts as Korean, any other as English.

Usage: evaluate.py FOLDER [--bench build/bench/tovrane-bench] [--jobs N] [--readings DIR] [--keep]
  --keep   score the readings already in DIR instead of reading again
"""
import argparse
import concurrent.futures
import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
PLAIN_MODES = (6, 3, 11)
HANGUL = re.compile("[\uac00-\ud7a3]")


def letters(text):
    return re.sub(r"\s", "", text)


def edit_distance(a, b):
    """Levenshtein distance, bit-parallel (Myers, Hyyrö): one big-integer step per letter of `b`."""
    if not a:
        return len(b)
    m = len(a)
    full = (1 << m) - 1
    last = 1 << (m - 1)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    pv, mv, score = full, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = ((((eq & pv) + pv) & full) ^ pv) | eq
        ph = (mv | ~(xh | pv)) & full
        mh = pv & xh
        if ph & last:
            score += 1
        elif mh & last:
            score -= 1
        ph = ((ph << 1) | 1) & full
        mh = (mh << 1) & full
        pv = (mh | ~(xv | ph)) & full
        mv = ph & xv
    return score


def error_rate(got, want):
    w = letters(want)
    return edit_distance(w, letters(got)) / max(len(w), 1)


def word_recall(got, want):
    found = {}
    for word in got.split():
        found[word] = found.get(word, 0) + 1
    wanted = want.split()
    hits = 0
    for word in wanted:
        if found.get(word, 0) > 0:
            found[word] -= 1
            hits += 1
    return hits / max(len(wanted), 1)


# Plain Tesseract ---------------------------------------------------------------------------------

def plain_read(args):
    """One screen in one page mode, as the engine reads it on its own (languages kor+eng, LSTM)."""
    png, mode, out = args
    tess = ctypes.CDLL("libtesseract.so.5")
    lept = ctypes.CDLL("libleptonica.so.6") if os.path.exists("/usr/lib/x86_64-linux-gnu/libleptonica.so.6") else ctypes.CDLL("liblept.so.5")
    tess.TessBaseAPICreate.restype = ctypes.c_void_p
    tess.TessBaseAPIInit2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    tess.TessBaseAPISetPageSegMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
    tess.TessBaseAPISetImage2.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    tess.TessBaseAPISetSourceResolution.argtypes = [ctypes.c_void_p, ctypes.c_int]
    tess.TessBaseAPIGetUTF8Text.argtypes = [ctypes.c_void_p]
    tess.TessBaseAPIGetUTF8Text.restype = ctypes.c_void_p
    tess.TessDeleteText.argtypes = [ctypes.c_void_p]
    tess.TessBaseAPIDelete.argtypes = [ctypes.c_void_p]
    lept.pixRead.argtypes = [ctypes.c_char_p]
    lept.pixRead.restype = ctypes.c_void_p
    lept.pixDestroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    api = tess.TessBaseAPICreate()
    if tess.TessBaseAPIInit2(api, b"/usr/share/tesseract-ocr/5/tessdata", b"kor+eng", 1) != 0:
        raise RuntimeError("the engine did not load kor+eng")
    tess.TessBaseAPISetVariable.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    tess.TessBaseAPISetVariable(api, b"debug_file", b"/dev/null")
    tess.TessBaseAPISetPageSegMode(api, mode)
    pix = ctypes.c_void_p(lept.pixRead(png.encode()))
    tess.TessBaseAPISetImage2(api, pix)
    # As the unit tests give it: screen pixels at 96 per inch.
    tess.TessBaseAPISetSourceResolution(api, 96)
    raw = tess.TessBaseAPIGetUTF8Text(api)
    text = ctypes.string_at(raw).decode("utf-8", "replace") if raw else ""
    if raw:
        tess.TessDeleteText(raw)
    lept.pixDestroy(ctypes.byref(pix))
    tess.TessBaseAPIDelete(api)
    with open(out, "w") as f:
        f.write(text)
    return out


def plain_readings(folder, names, jobs):
    # Several engines side by side, each on one core: the engine's own OpenMP teams on a loaded
    # machine spin far more than they help.
    os.environ["OMP_THREAD_LIMIT"] = "1"
    # Kept in the build folder, so a folder of the source tree stays as it is.
    import hashlib
    cache = os.path.join(ROOT, "build", "ocr-plain", os.path.basename(folder) + "-" + hashlib.sha1(folder.encode()).hexdigest()[:8])
    os.makedirs(cache, exist_ok=True)
    todo = []
    for name in names:
        for mode in PLAIN_MODES:
            out = os.path.join(cache, f"{name}.psm{mode}.txt")
            if not os.path.exists(out):
                todo.append((os.path.join(folder, name + ".png"), mode, out))
    if todo:
        print(f"plain Tesseract: {len(todo)} readings to make", file=sys.stderr)
        with concurrent.futures.ProcessPoolExecutor(jobs) as pool:
            for _ in pool.map(plain_read, todo):
                pass
    out = {}
    for name in names:
        out[name] = {mode: open(os.path.join(cache, f"{name}.psm{mode}.txt")).read() for mode in PLAIN_MODES}
    return out


# The reader ---------------------------------------------------------------------------------------

def reader_readings(folder, bench, readings, keep):
    times = {}
    if not keep:
        env = dict(os.environ, TOVRANE_OCR_SET=folder, TOVRANE_OCR_READINGS=readings)
        run = subprocess.run([bench, "--benchmark_filter=BM_OcrScreen/", "--benchmark_format=json"],
                             env=env, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(run.stderr)
        for b in json.loads(run.stdout)["benchmarks"]:
            times[b["name"].split("/", 1)[1].split("/")[0]] = b["real_time"] / 1000.0
        with open(os.path.join(readings, "times.json"), "w") as f:
            json.dump(times, f)
    elif os.path.exists(os.path.join(readings, "times.json")):
        times = json.load(open(os.path.join(readings, "times.json")))
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("folder")
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "tovrane-bench"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--readings", default="")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--worst", type=int, default=5)
    ap.add_argument("--json", default="", help="write every screen's figures here")
    ap.add_argument("--show", default="", help="print what was expected and what was read for screens whose name contains this")
    args = ap.parse_args()
    folder = os.path.abspath(args.folder)
    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".png"))
    readings = os.path.abspath(args.readings) if args.readings else tempfile.mkdtemp(prefix="ocr-readings-")
    os.makedirs(readings, exist_ok=True)

    plain = plain_readings(folder, names, args.jobs)
    times = reader_readings(folder, args.bench, readings, args.keep)

    rows = []
    for name in names:
        want = open(os.path.join(folder, name + ".txt")).read()
        got = open(os.path.join(readings, name + ".txt")).read() if os.path.exists(os.path.join(readings, name + ".txt")) else ""
        plain_errors = {mode: error_rate(text, want) for mode, text in plain[name].items()}
        best_mode = min(plain_errors, key=plain_errors.get)
        rows.append({
            "name": name, "korean": bool(HANGUL.search(want)), "error": error_rate(got, want), "recall": word_recall(got, want),
            "plain": plain_errors[best_mode], "plain_mode": best_mode, "plain6": plain_errors[6],
            "plain_recall": word_recall(plain[name][best_mode], want), "seconds": times.get(name),
        })

    def mean(values):
        values = list(values)
        return sum(values) / max(len(values), 1)

    print(f"{'screen':34} {'error':>6} {'recall':>6} {'plain':>6} {'psm':>3} {'s':>6}")
    for r in rows:
        flag = "  WORSE" if r["error"] > r["plain"] + 1e-9 else ""
        secs = f"{r['seconds']:6.2f}" if r["seconds"] is not None else "     -"
        print(f"{r['name']:34} {r['error']:6.3f} {r['recall']:6.3f} {r['plain']:6.3f} {r['plain_mode']:3d} {secs}{flag}")
    print()
    groups = [("all", rows), ("Korean", [r for r in rows if r["korean"]]), ("English", [r for r in rows if not r["korean"]])]
    for label, group in groups:
        print(f"{label:8} screens {len(group):3d}  mean error {mean(r['error'] for r in group):.4f}  mean recall {mean(r['recall'] for r in group):.4f}"
              f"  plain (better mode) {mean(r['plain'] for r in group):.4f}  plain psm 6 {mean(r['plain6'] for r in group):.4f}")
    worse = [r for r in rows if r["error"] > r["plain"] + 1e-9]
    print(f"worse than plain Tesseract's better mode: {len(worse)}"
          + (" (" + ", ".join(f"{r['name']} {r['error']:.3f} vs {r['plain']:.3f}" for r in worse) + ")" if worse else ""))
    print(f"worst {args.worst}:")
    for r in sorted(rows, key=lambda r: -r["error"])[: args.worst]:
        print(f"  {r['name']:34} error {r['error']:.3f}  recall {r['recall']:.3f}  plain {r['plain']:.3f} (psm {r['plain_mode']})")
    timed = [r for r in rows if r["seconds"] is not None]
    if timed:
        slow = max(timed, key=lambda r: r["seconds"])
        print(f"slowest: {slow['name']} {slow['seconds']:.2f} s; mean {mean(r['seconds'] for r in timed):.2f} s")
    print(f"readings in {readings}")
    if args.show:
        import difflib
        for name in names:
            if args.show not in name:
                continue
            want = open(os.path.join(folder, name + ".txt")).read().splitlines()
            got = open(os.path.join(readings, name + ".txt")).read().splitlines()
            print(f"--- {name}")
            for line in difflib.unified_diff(want, got, "expected", "read", n=0, lineterm=""):
                print(line)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1, ensure_ascii=False)


if __name__ == "__main__":
    main()
