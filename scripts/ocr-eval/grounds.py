# What text stands on: plain fills, gradients, grain over gradients, photo-like textures, bokeh,
# wallpaper patterns and stripes, each drawn by the browser from a seed (SVG noise and CSS), so a
# set is reproduced exactly from its seed without any picture files.
import colorsys

_ids = [0]


def _id():
    _ids[0] += 1
    return f"g{_ids[0]}"


def hsl(h, s, l, a=None):
    r, g, b = colorsys.hls_to_rgb((h % 360) / 360.0, l / 100.0, s / 100.0)
    if a is None:
        return f"#{int(r * 255):02x}{int(g * 255):02x}{int(b * 255):02x}"
    return f"rgba({int(r * 255)},{int(g * 255)},{int(b * 255)},{a:.2f})"


def luminance(h, s, l):
    r, g, b = colorsys.hls_to_rgb((h % 360) / 360.0, l / 100.0, s / 100.0)
    lin = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in (r, g, b)]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def layer(inner, x=0, y=0, w="100%", h="100%", extra=""):
    wv = f"{w}px" if isinstance(w, int) else w
    hv = f"{h}px" if isinstance(h, int) else h
    return f'<div style="position:absolute;left:{x}px;top:{y}px;width:{wv};height:{hv};overflow:hidden;{extra}">{inner}</div>'


def gradient_css(rng, hues=None, light=None):
    """A linear gradient of two or three colours; `light` None picks any lightness."""
    n = rng.choice([2, 2, 3])
    base = rng.randrange(360) if hues is None else hues
    stops = []
    for i in range(n):
        h = base + rng.randint(-80, 80) * (i > 0)
        if light is None:
            l = rng.randint(25, 70)
        elif light:
            l = rng.randint(72, 92)
        else:
            l = rng.randint(12, 35)
        stops.append(hsl(h, rng.randint(40, 90), l))
    return f"linear-gradient({rng.randrange(360)}deg,{','.join(stops)})"


def turbulence_svg(rng, w, h, base_frequency, octaves, matrix, opacity=1.0, blend=None):
    fid = _id()
    style = f"position:absolute;left:0;top:0;opacity:{opacity:.2f}"
    if blend:
        style += f";mix-blend-mode:{blend}"
    return (f'<svg width="{w}" height="{h}" style="{style}"><filter id="{fid}" x="0" y="0" width="100%" height="100%">'
            f'<feTurbulence type="fractalNoise" baseFrequency="{base_frequency}" numOctaves="{octaves}" seed="{rng.randrange(1000)}"/>'
            f'<feColorMatrix type="matrix" values="{matrix}"/></filter>'
            f'<rect width="{w}" height="{h}" filter="url(#{fid})"/></svg>')


def photo(rng, w, h, dim=None):
    """A photo-like texture: low-frequency fractal noise, contrast-stretched around a random base
    colour with mixed channels (so it has hue changes, not only shades), with optionally a darkening
    or lightening veil as hero images often carry."""
    rows = []
    for _ in range(3):
        gains = [rng.uniform(-0.6, 1.8) for _ in range(3)]
        base = rng.uniform(0.15, 0.85)
        rows.append(" ".join(f"{g:.2f}" for g in gains) + f" 0 {base - 0.5 * sum(gains):.2f}")
    matrix = " ".join(rows) + " 0 0 0 0 1"
    svg = turbulence_svg(rng, w, h, f"{rng.uniform(0.004, 0.03):.4f}", rng.randint(3, 6), matrix)
    if dim is None:
        dim = rng.choice([None, None, "dark", "light"])
    if dim == "dark":
        svg += layer("", extra=f"background:rgba(0,0,0,{rng.uniform(0.2, 0.45):.2f})")
    elif dim == "light":
        svg += layer("", extra=f"background:rgba(255,255,255,{rng.uniform(0.25, 0.5):.2f})")
    return svg


def grain(rng, w, h, strength=None):
    """Fine noise laid over whatever is below, as on a textured banner or a compressed picture."""
    s = rng.uniform(0.2, 0.6) if strength is None else strength
    matrix = "1 0 0 0 0  1 0 0 0 0  1 0 0 0 0  0 0 0 0 1"
    return turbulence_svg(rng, w, h, f"{rng.uniform(0.5, 0.95):.2f}", rng.randint(1, 3), matrix, opacity=s,
                          blend=rng.choice(["overlay", "soft-light", "multiply", "normal"]))


def bokeh(rng, w, h, count=None):
    out = []
    for _ in range(count or rng.randint(12, 40)):
        r = rng.randint(15, 160)
        out.append(f'<div style="position:absolute;left:{rng.randint(-r, w)}px;top:{rng.randint(-r, h)}px;width:{2 * r}px;'
                   f'height:{2 * r}px;border-radius:50%;background:{hsl(rng.randrange(360), rng.randint(40, 90), rng.randint(40, 80), rng.uniform(0.2, 0.6))};'
                   f'filter:blur({rng.randint(2, 14)}px)"></div>')
    return "".join(out)


def pattern(rng, w, h, ground, ink):
    """A wallpaper of small shapes in a colour close to the ground, as chat backgrounds have."""
    pid = _id()
    size = rng.randint(24, 60)
    shapes = []
    for _ in range(rng.randint(2, 5)):
        x, y, r = rng.randint(0, size), rng.randint(0, size), rng.randint(2, 7)
        kind = rng.choice(["circle", "rect", "ring", "plus"])
        if kind == "circle":
            shapes.append(f'<circle cx="{x}" cy="{y}" r="{r}" fill="{ink}"/>')
        elif kind == "ring":
            shapes.append(f'<circle cx="{x}" cy="{y}" r="{r}" fill="none" stroke="{ink}" stroke-width="1.5"/>')
        elif kind == "rect":
            shapes.append(f'<rect x="{x}" y="{y}" width="{r * 2}" height="{r}" rx="2" fill="{ink}"/>')
        else:
            shapes.append(f'<path d="M{x - r} {y}H{x + r}M{x} {y - r}V{y + r}" stroke="{ink}" stroke-width="1.5"/>')
    return (f'<svg width="{w}" height="{h}" style="position:absolute;left:0;top:0"><defs><pattern id="{pid}" width="{size}" '
            f'height="{size}" patternUnits="userSpaceOnUse" patternTransform="rotate({rng.randint(0, 45)})">{"".join(shapes)}</pattern></defs>'
            f'<rect width="{w}" height="{h}" fill="{ground}"/><rect width="{w}" height="{h}" fill="url(#{pid})"/></svg>')


def stripes_css(rng):
    a, b = hsl(rng.randrange(360), rng.randint(30, 80), rng.randint(30, 70)), hsl(rng.randrange(360), rng.randint(30, 80), rng.randint(30, 70))
    s = rng.randint(6, 30)
    return f"repeating-linear-gradient({rng.randrange(180)}deg,{a} 0 {s}px,{b} {s}px {2 * s}px)"


def busy(rng, w, h, kind=None):
    """A busy ground of `kind` (or a random one): HTML for an absolutely placed layer, and whether
    it is mostly dark (so the caller can pick the text colour)."""
    kind = kind or rng.choice(["grain", "photo", "bokeh", "stripes", "blobs", "photo-grain"])
    dark = rng.random() < 0.55
    base = f"background:{gradient_css(rng, light=not dark)}"
    if kind == "grain":
        return layer(grain(rng, w, h), extra=base), dark
    if kind == "photo":
        veil = "dark" if dark else "light"
        return layer(photo(rng, w, h, dim=veil), extra="background:#777"), dark
    if kind == "photo-grain":
        veil = "dark" if dark else "light"
        return layer(photo(rng, w, h, dim=veil) + grain(rng, w, h, 0.2), extra="background:#777"), dark
    if kind == "bokeh":
        return layer(bokeh(rng, w, h), extra=base), dark
    if kind == "stripes":
        veil = f"background:rgba({'0,0,0' if dark else '255,255,255'},{rng.uniform(0.45, 0.7):.2f})"
        return layer(layer("", extra=veil), extra=f"background:{stripes_css(rng)}"), dark
    # blobs: several radial gradients
    spots = ",".join(
        f"radial-gradient(circle at {rng.randint(0, 100)}% {rng.randint(0, 100)}%,{hsl(rng.randrange(360), 80, rng.randint(35, 75), 0.8)},transparent {rng.randint(30, 60)}%)"
        for _ in range(rng.randint(3, 6)))
    return layer(grain(rng, w, h, 0.12), extra=f"background:{spots},{gradient_css(rng, light=not dark)}"), dark
