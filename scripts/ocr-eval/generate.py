#!/usr/bin/env python3
"""Renders a set of screen images with exactly known text for measuring the text reader.

Every screen comes from one of many templates (chats light and dark with bubbles, banners and hero
images over photo-like noise and gradients, terminals, IDEs, dashboards, forms, tables,
notifications, desktops, articles, mail, settings, shops, agendas, spreadsheets, small snippets)
with its fonts, sizes, colours, theme, language (English, Korean, mixed) and ground drawn from a
seed. Chromium draws each page; a check inside the page makes sure every text element is whole and
visible, else the page is drawn again from the next seed.

The screens are split by a fixed seed, template by template, into OUT/tune (for tuning) and
OUT/held (for judging only). Each screen is NAME.png beside NAME.txt (its lines in reading order).

Screens an earlier run drew into DIR from the same seed are kept, so a run cut short goes on where
it stopped; another seed draws the whole set again.

Usage: generate.py [--out DIR] [--count N] [--seed S] [--jobs J]
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages  # noqa: E402

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser") or "chromium"
ATTEMPTS = 8


def chromium(args, profile):
    # On a loaded machine the browser now and then hangs on start: the same call is made again, so
    # the page drawn stays the one its seed gives.
    for _ in range(3):
        try:
            return subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                   "--force-device-scale-factor=1", f"--user-data-dir={profile}"] + args,
                                  capture_output=True, text=True, timeout=120)
        except subprocess.TimeoutExpired:
            pass
    raise RuntimeError("the browser hung three times on " + " ".join(args))


def render(job):
    index, template, lang, seed, out_dir, html_dir, reuse = job
    name = f"{index:03d}-{template}-{lang}"
    if reuse and os.path.exists(os.path.join(out_dir, name + ".txt")):
        return name, 0, None  # drawn by an earlier run with the same seed
    with tempfile.TemporaryDirectory() as profile:
        for attempt in range(ATTEMPTS):
            rng = random.Random(f"{seed}-{index}-{attempt}")
            checked, lines, (w, h), drawn = pages.make(rng, name, template, lang)
            page = os.path.join(html_dir, name + ".html")
            with open(page, "w") as f:
                f.write(checked)
            # The window is taller than the page: a headless window's viewport is shorter than its
            # size (and no narrower than 500 pixels), and the check needs all of the page inside the viewport.
            dom = chromium([f"--window-size={max(w, 600)},{h + 200}", "--dump-dom", "file://" + page], profile).stdout
            verdict = re.search(r"<title>HIDDEN ?([^<]*)", dom)
            if not verdict:
                continue
            reasons = dict(item.split(":", 1) for item in verdict.group(1).split(",") if item)
            hidden = {int(i) for i in reasons}
            if os.environ.get("OCR_SET_DEBUG"):
                print(name, attempt, {i: (reasons[str(i)], text) for i, text in lines if str(i) in reasons}, file=sys.stderr)
            # A page that lost much of its text to clipping is drawn again.
            if len(hidden) * 10 > len(lines) * 2:
                continue
            lines = [text for i, text in lines if i not in hidden and text.strip()]
            if not lines:
                continue
            with open(page, "w") as f:
                f.write(drawn(sorted(hidden)))
            png = os.path.join(out_dir, name + ".png")
            # Now and then the browser shoots before all the glyphs are drawn (a fallback font's
            # still loading): the page has lost all or part of its text. A shot counts once a second
            # shot of the page is the same to the byte.
            if not steady_shot(page, png, w, h, profile):
                continue
            with open(os.path.join(out_dir, name + ".txt"), "w") as f:
                f.write("\n".join(lines) + "\n")
            return name, attempt, None
    return name, ATTEMPTS, "too much text clipped or covered"


def steady_shot(page, png, w, h, profile):
    """Shoots `page` into `png` until two shots in a row agree and show more than one colour.
    A short headless window draws only the top of its page (a page 120 pixels high showed one line
    of three): the window is made taller than the page and the shot cut to the page's height."""
    previous = None
    for _ in range(5):
        if os.path.exists(png):
            os.remove(png)
        chromium([f"--window-size={w},{h + 200}", f"--screenshot={png}", "file://" + page], profile)
        if not os.path.exists(png):
            continue
        keep_rows(png, h)
        with open(png, "rb") as f:
            shot = f.read()
        if shot == previous and not one_colour(png):
            return True
        previous = shot
    return False


def png_chunks(data):
    pos = 8
    while pos < len(data):
        n = int.from_bytes(data[pos:pos + 4], "big")
        yield data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n


def keep_rows(png, rows):
    """Cuts a PNG (8-bit, not interlaced, as the browser writes them) to its top `rows` rows. Each
    row is filtered against the rows above it only, so the top rows' data stand as they are."""
    data = open(png, "rb").read()
    chunks = list(png_chunks(data))
    header = next(body for kind, body in chunks if kind == b"IHDR")
    w, h, depth, colour = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big"), header[8], header[9]
    if h <= rows:
        return
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    if depth != 8 or header[12] != 0:
        raise RuntimeError(f"{png}: unexpected PNG layout")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    raw = raw[:rows * (1 + w * channels)]

    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")

    header = header[0:4] + rows.to_bytes(4, "big") + header[8:]
    with open(png, "wb") as f:
        f.write(data[:8] + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def one_colour(png):
    """Whether a PNG (8-bit RGB or RGBA, as the browser writes them) shows one colour only. Only
    small files are decoded: a page of one colour compresses to a few kilobytes."""
    if os.path.getsize(png) > 64 * 1024:
        return False
    data = open(png, "rb").read()
    idat = b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            w, h, depth, colour = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big"), body[8], body[9]
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or colour not in (2, 6):
        return False
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), w * bpp
    prev, first, i = bytearray(stride), None, 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        first = first if first is not None else bytes(line[:bpp])
        if line != bytearray(first * w):
            return False
        prev = line
    return True


def plan(count, seed):
    """(index, template, language, half) for every screen: templates in turn, languages drawn, and
    each template's screens split evenly between the halves by a fixed shuffle."""
    rng = random.Random(seed)
    templates = list(pages.TEMPLATES)
    jobs = []
    for i in range(count):
        template = templates[i % len(templates)]
        lang = rng.choices(["en", "ko", "mixed"], weights=[40, 35, 25])[0]
        if template in ("ide", "terminal", "spreadsheet") and lang == "mixed":
            lang = "en"
        jobs.append([i, template, lang])
    split = random.Random(seed + 1)
    by_template = {}
    for job in jobs:
        by_template.setdefault(job[1], []).append(job)
    flip = 0
    for group in by_template.values():
        split.shuffle(group)
        for k, job in enumerate(group):
            job.append("tune" if (k + flip) % 2 == 0 else "held")
        flip += len(group) % 2
    return jobs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "ocr-set"))
    ap.add_argument("--count", type=int, default=170)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--only", default="", help="render only screens whose name contains this")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    html_dir = os.path.join(out, "html")
    for d in ("tune", "held", "html"):
        os.makedirs(os.path.join(out, d), exist_ok=True)
    # Screens an earlier run drew from the same seed are kept (a run cut short goes on where it
    # stopped); from another seed, all are drawn again.
    seed_file = os.path.join(out, "seed")
    reuse = os.path.exists(seed_file) and open(seed_file).read().strip() == str(args.seed)
    if not reuse:
        for half in ("tune", "held"):
            for f in os.listdir(os.path.join(out, half)):
                if f.endswith((".png", ".txt")):
                    os.remove(os.path.join(out, half, f))
    with open(seed_file, "w") as f:
        f.write(f"{args.seed}\n")
    jobs = []
    for index, template, lang, half in plan(args.count, args.seed):
        if args.only and args.only not in f"{index:03d}-{template}-{lang}":
            continue
        jobs.append((index, template, lang, args.seed, os.path.join(out, half), html_dir, reuse))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, attempts, error in pool.map(render, jobs):
            if error:
                failed += 1
                print(f"{name}: no clean page after {attempts} attempts ({error})", file=sys.stderr)
            elif attempts:
                print(f"{name}: drawn on attempt {attempts + 1}")
    print(f"{len(jobs) - failed} screens in {out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
