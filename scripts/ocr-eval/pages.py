# Screen templates: each draws one kind of screen (a chat, a banner, a terminal, an IDE, ...) with
# randomised fonts, sizes, colours, theme, language and ground, and records its text in reading
# order: region by region (a sidebar before the content beside it), top to bottom, and left to
# right within a row (a table's cells, a label and its value).
import html
import re

import grounds as G
import words as W

SANS = ["Noto Sans CJK KR", "DejaVu Sans", "Nimbus Sans", "URW Gothic", "DejaVu Sans Condensed"]
SERIF = ["Noto Serif CJK KR", "DejaVu Serif", "Nimbus Roman", "P052", "C059"]
MONO = ["DejaVu Sans Mono", "Noto Sans Mono CJK KR", "Nimbus Mono PS"]
# Hangul falls back to these where the chosen family has none.
FALLBACK = "'Noto Sans CJK KR'"


def esc(s):
    return html.escape(s, quote=True)


class Theme:
    def __init__(self, rng, dark):
        self.dark = dark
        self.hue = rng.randrange(360)
        sat = rng.randint(0, 25)
        if dark:
            self.bg = G.hsl(self.hue, sat, rng.randint(6, 14))
            self.surface = G.hsl(self.hue, sat, rng.randint(15, 22))
            self.surface2 = G.hsl(self.hue, sat, rng.randint(22, 28))
            self.fg = G.hsl(self.hue, rng.randint(0, 15), rng.randint(84, 96))
            self.muted = G.hsl(self.hue, rng.randint(0, 15), rng.randint(58, 70))
            self.border = G.hsl(self.hue, sat, rng.randint(28, 36))
        else:
            self.bg = G.hsl(self.hue, sat, rng.randint(93, 100))
            self.surface = G.hsl(self.hue, sat, rng.randint(97, 100))
            self.surface2 = G.hsl(self.hue, sat, rng.randint(88, 94))
            self.fg = G.hsl(self.hue, rng.randint(0, 20), rng.randint(8, 22))
            self.muted = G.hsl(self.hue, rng.randint(0, 15), rng.randint(36, 48))
            self.border = G.hsl(self.hue, sat, rng.randint(78, 86))
        self.accent_hue = rng.randrange(360)
        self.accent = G.hsl(self.accent_hue, rng.randint(55, 85), rng.randint(38, 52))
        self.accent_fg = "#ffffff"
        self.accent_soft = G.hsl(self.accent_hue, rng.randint(50, 80), 22 if dark else 90)
        self.accent_text = G.hsl(self.accent_hue, rng.randint(55, 85), 72 if dark else 35)


class Page:
    def __init__(self, rng, name, lang, w, h, dark=None):
        self.rng, self.title, self.lang, self.w, self.h = rng, name, lang, w, h
        self.theme = Theme(rng, rng.random() < 0.4 if dark is None else dark)
        self.sans = rng.choice(SANS)
        self.serif = rng.choice(SERIF)
        self.mono = rng.choice(MONO)
        self.lines = []  # (element id, text) in reading order
        self.last_id = 0
        self.body_css = f"background:{self.theme.bg};color:{self.theme.fg}"

    # Text

    def pick(self, en, ko, mixed=None):
        """An item in the page's language; a mixed page draws from both (and from `mixed`)."""
        r = self.rng
        if self.lang == "en":
            return r.choice(en)
        if self.lang == "ko":
            return r.choice(ko)
        pools = [en, ko] + ([mixed] if mixed else [])
        return r.choice(r.choice(pools))

    def picks(self, en, ko, n, mixed=None):
        out, tries = [], 0
        while len(out) < n and tries < 200:
            tries += 1
            v = self.pick(en, ko, mixed)
            if v not in out:
                out.append(v)
        return out

    def t(self, text, css="", tag="div", say=True):
        """A text element on one line; its text joins the page's reading order unless `say` is off
        (then the caller places `self.last_id` and the text itself)."""
        self.last_id += 1
        if say:
            self.lines.append((self.last_id, text))
        return f'<{tag} class="t" data-i="{self.last_id}" style="{css}">{esc(text)}</{tag}>'

    def t_html(self, gold, inner, css=""):
        """A text element whose markup is already made (highlighted code): `gold` is what it says."""
        self.last_id += 1
        self.lines.append((self.last_id, gold))
        return f'<div class="t" data-i="{self.last_id}" style="{css}">{inner}</div>'

    def move_last_to(self, mark):
        """Puts the line recorded last at `mark`: a title made after the contents it heads."""
        self.lines.insert(mark, self.lines.pop())

    def size(self, lo=11, hi=24):
        return self.rng.randint(lo, hi)

    def font(self, family):
        return f"font-family:'{family}',{FALLBACK}"

    # Generated values

    def name(self):
        return self.pick(W.EN_NAMES, W.KO_NAMES)

    def time(self):
        r = self.rng
        if self.lang == "ko" and r.random() < 0.6:
            return f"{r.choice(['오전', '오후'])} {r.randint(1, 12)}:{r.randint(0, 59):02d}"
        return f"{r.randint(0, 23):02d}:{r.randint(0, 59):02d}" if r.random() < 0.6 else f"{r.randint(1, 12)}:{r.randint(0, 59):02d} {r.choice(['AM', 'PM'])}"

    def date(self):
        r = self.rng
        m, d = r.randint(1, 12), r.randint(1, 28)
        if self.lang == "ko":
            return f"2026년 {m}월 {d}일"
        return f"{['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][m - 1]} {d}, 2026"

    def price(self):
        r = self.rng
        if self.lang == "ko" or (self.lang == "mixed" and r.random() < 0.5):
            return f"{r.randint(5, 400) * 100:,}원"
        return f"${r.randint(3, 900)}.{r.choice(['00', '99', '50', '49'])}"

    def number(self):
        r = self.rng
        return r.choice([f"{r.randint(10, 99999):,}", f"{r.uniform(0, 100):.1f}%", f"{r.randint(1, 999)}", f"{r.uniform(1, 99):.2f}"])

    def file_name(self):
        r = self.rng
        stem = r.choice(["capture", "report", "notes", "invoice", "photo", "draft", "budget", "slides", "보고서", "회의록", "사진"])
        if self.lang == "en" and not stem.isascii():
            stem = "summary"
        return f"{stem}-{r.randint(1, 999):03d}.{r.choice(['png', 'pdf', 'txt', 'docx', 'xlsx', 'zip'])}"

    def email(self):
        r = self.rng
        return f"{r.choice(['mina', 'john', 'ana', 'omar', 'jihun', 'seoyeon', 'leo', 'sara'])}{r.choice(['', '.park', '.kim', '42'])}@{r.choice(['example.org', 'mail.com', 'company.kr'])}"

    def field_value(self, kind):
        r = self.rng
        if kind is None:
            return self.name()
        if isinstance(kind, list):
            return r.choice(kind)
        return {
            "email": self.email(),
            "phone": f"010-{r.randint(1000, 9999)}-{r.randint(1000, 9999)}",
            "company": r.choice(["Tovrane Labs", "Northwind", "Acme Corp", "한빛소프트", "바다물산"]),
            "path": r.choice(["/home/mina/Pictures/Captures", "~/Documents/Work", "/srv/data/exports", "~/사진/캡처"]),
            "file": f"Capture {self.date()} at {r.randint(0, 23):02d}.{r.randint(0, 59):02d}",
            "placeholder": "",
            "address": r.choice(["12 Harbour Road", "45 Main Street", "서울시 강남구 테헤란로 152", "부산시 해운대구 우동 1408"]),
        }[kind]

    def prose(self, width, fs, count, lang=None):
        """`count` lines of prose that fit `width` pixels at `fs` pixels, cut at word boundaries."""
        lang = lang or (self.lang if self.lang != "mixed" else self.rng.choice(["en", "ko"]))
        chars = max(8, int(width / (fs * (0.58 if lang == "en" else 1.0))))
        return self.prose_lines(chars, count, lang)

    def prose_lines(self, chars, count, lang=None):
        """`count` lines of prose, each cut at a word boundary near `chars` characters."""
        lang = lang or (self.lang if self.lang != "mixed" else self.rng.choice(["en", "ko"]))
        text = W.EN_PROSE if lang == "en" else W.KO_PROSE
        words = text.split()
        i = self.rng.randrange(len(words))
        out = []
        while len(out) < count:
            line = ""
            while True:
                w = words[i % len(words)]
                if line and len(line) + 1 + len(w) > chars:
                    break
                line = f"{line} {w}" if line else w
                i += 1
            out.append(line)
        return out


# Shared pieces ---------------------------------------------------------------------------------

def icon(rng, size, colour=None, radius=None):
    colour = colour or G.hsl(rng.randrange(360), rng.randint(50, 80), rng.randint(45, 60))
    radius = rng.choice([4, size // 2, 8]) if radius is None else radius
    return f'<div style="width:{size}px;height:{size}px;border-radius:{radius}px;background:{colour};flex:none"></div>'


def abs_box(x, y, inner, css=""):
    return f'<div style="position:absolute;left:{x}px;top:{y}px;{css}">{inner}</div>'


def window(p, x, y, w, h, title, inner, dark=None, title_css=""):
    th = p.theme
    bg = th.surface
    bar = th.surface2
    fg = th.fg
    if dark is not None and dark != th.dark:
        bg, bar, fg = ("#1e1e1e", "#2d2d2d", "#e6e6e6") if dark else ("#ffffff", "#e6e6e6", "#1d1d1d")
    r = p.rng
    dots = "".join(f'<div style="width:12px;height:12px;border-radius:6px;background:{c}"></div>' for c in ["#ff5f57", "#febc2e", "#28c840"])
    title_html = p.t(title, f"font-size:{r.randint(12, 14)}px;font-weight:bold;{title_css}")
    return (f'<div style="position:absolute;left:{x}px;top:{y}px;width:{w}px;height:{h}px;background:{bg};color:{fg};border-radius:8px;'
            f'box-shadow:0 8px 30px rgba(0,0,0,.35);overflow:hidden">'
            f'<div style="display:flex;align-items:center;gap:8px;height:34px;padding:0 12px;background:{bar}">{dots}<div style="flex:1;display:flex;justify-content:center">{title_html}</div></div>'
            f'{inner}</div>')


def wallpaper(p, kind=None):
    r = p.rng
    kind = kind or r.choice(["photo", "gradient", "bokeh", "blobs", "grain", "photo"])
    if kind == "gradient":
        return G.layer("", extra=f"background:{G.gradient_css(r)}")
    return G.busy(r, p.w, p.h, kind)[0]


# Templates -------------------------------------------------------------------------------------

def chat(p):
    """A messenger: bubbles light and dark, names over incoming ones, times beside or inside."""
    r, th = p.rng, p.theme
    style = r.choice(["kakao", "imessage", "whatsapp", "telegram", "dark"])
    if style == "dark":
        th.dark = True
    phone = p.w < 600
    fs = p.size(12, 18)
    ground_html = ""
    if style == "kakao":
        ground, inc, inc_fg, out, out_fg, meta = G.hsl(r.randint(190, 215), 30, r.randint(68, 80)), "#ffffff", "#1a1a1a", "#fee500", "#1a1a1a", "#4a5561"
    elif style == "imessage":
        ground, inc, inc_fg, out, out_fg, meta = "#ffffff", "#e9e9eb", "#111111", th.accent, "#ffffff", "#8a8a8e"
    elif style == "whatsapp":
        ground, inc, inc_fg, out, out_fg, meta = "#efe7dd", "#ffffff", "#111b21", "#d9fdd3", "#111b21", "#667781"
        ground_html = G.pattern(r, p.w, p.h, ground, "#e2d8cc")
    elif style == "telegram":
        ground, inc, inc_fg, out, out_fg, meta = "#8fb38f", "#ffffff", "#000000", "#effdde", "#000000", "#5f7a5f"
        kind = r.choice(["photo", "gradient", "blobs"])
        ground_html = G.layer(G.photo(r, p.w, p.h, dim="light"), extra="background:#9ab") if kind == "photo" else \
            G.layer("", extra=f"background:{G.gradient_css(r, light=True)}") if kind == "gradient" else G.busy(r, p.w, p.h, "blobs")[0]
    else:
        ground = G.hsl(r.randrange(360), 15, r.randint(8, 14))
        inc, inc_fg, out, out_fg, meta = G.hsl(r.randrange(360), 10, 22), "#e8e8e8", G.hsl(th.accent_hue, 60, 38), "#ffffff", "#9aa0a6"
        if r.random() < 0.4:
            ground_html = G.pattern(r, p.w, p.h, ground, G.hsl(r.randrange(360), 15, 18))
    p.body_css = f"background:{ground};color:{inc_fg}"
    head_bg = "#1f1f1f" if style == "dark" else ("#f6f6f6" if style in ("imessage", "whatsapp") else G.hsl(r.randint(190, 215), 30, 62) if style == "kakao" else "#ffffff")
    head_fg = "#f0f0f0" if style == "dark" else "#111111"
    out_html = [ground_html]
    left = 0
    if not phone and r.random() < 0.6:
        sw = r.randint(240, 320)
        left = sw
        sb_bg, sb_fg, sb_muted = ("#17191c", "#e8e8e8", "#8b9096") if style == "dark" else ("#ffffff", "#111111", "#70757a")
        items = [p.t(p.pick(["Chats", "Messages"], ["채팅", "메시지"]), f"font-size:{fs + 4}px;font-weight:bold;margin-bottom:14px")]
        for _ in range(r.randint(4, 7)):
            nm, tm, prev = p.name(), p.time(), p.pick(W.EN_CHAT, W.KO_CHAT, W.MIXED_CHAT)
            while len(prev) > 22:
                prev = p.pick(W.EN_CHAT, W.KO_CHAT, W.MIXED_CHAT)
            row = (f'<div style="display:flex;gap:10px;align-items:center;margin:12px 0">{icon(r, 36, radius=18)}<div style="flex:1">'
                   f'<div style="display:flex;justify-content:space-between">{p.t(nm, f"font-size:{fs}px;font-weight:bold")}{p.t(tm, f"font-size:{fs - 2}px;color:{sb_muted}")}</div>'
                   f'{p.t(prev, f"font-size:{fs - 1}px;color:{sb_muted};margin-top:3px")}</div></div>')
            items.append(row)
        out_html.append(f'<div style="position:absolute;left:0;top:0;width:{sw}px;height:{p.h}px;background:{sb_bg};color:{sb_fg};padding:18px;border-right:1px solid rgba(128,128,128,.3)">{"".join(items)}</div>')
    title = p.pick(["Design team", "Family", "Weekend trip", "Project Alpha"], ["디자인팀", "가족", "주말 여행", "알파 프로젝트"]) if r.random() < 0.5 else p.name()
    head = f'<div style="position:absolute;left:{left}px;top:0;width:{p.w - left}px;height:56px;background:{head_bg};color:{head_fg};display:flex;align-items:center;padding:0 20px;gap:12px;border-bottom:1px solid rgba(128,128,128,.3)">{icon(r, 32, radius=16)}{p.t(title, f"font-size:{fs + 2}px;font-weight:bold")}</div>'
    out_html.append(head)
    y = 76
    body = []
    if r.random() < 0.7:
        chip = p.date() if r.random() < 0.5 else p.pick(["Today", "Yesterday"], ["오늘", "어제"])
        body.append(f'<div style="display:flex;justify-content:center;margin:0 0 16px">{p.t(chip, f"font-size:{fs - 2}px;background:rgba(0,0,0,.18);color:#fff;border-radius:12px;padding:3px 12px")}</div>')
    group = r.random() < 0.6
    inside_time = style in ("whatsapp", "telegram") or r.random() < 0.3
    avail = p.h - y - 70
    used = 40
    while True:
        mine = r.random() < 0.45
        nl = 2 if r.random() < 0.25 else 1
        texts = [p.pick(W.EN_CHAT, W.KO_CHAT, W.MIXED_CHAT) for _ in range(nl)]
        need = nl * (fs + 8) + 30 + (fs if inside_time else 0) + (fs + 6 if group and not mine else 0)
        if used + need > avail:
            break
        used += need
        name_html = ""
        if group and not mine:
            name_html = p.t(p.name(), f"font-size:{fs - 2}px;color:{meta};margin:0 0 4px 4px")
        line_html = "".join(p.t(tx, f"font-size:{fs}px;line-height:{fs + 8}px") for tx in texts)
        tm = p.time()
        bg, fg = (out, out_fg) if mine else (inc, inc_fg)
        radius = r.choice([6, 12, 18])
        if inside_time:
            tm_html = p.t(tm, f"font-size:{max(fs - 4, 11)}px;color:{meta if not (mine and style in ('imessage', 'dark')) else 'rgba(255,255,255,.75)'};text-align:right;margin-top:2px")
            bubble = f'<div style="background:{bg};color:{fg};border-radius:{radius}px;padding:8px 12px">{line_html}{tm_html}</div>'
            row = bubble
        else:
            tm_html_after = p.t(tm, f"font-size:{max(fs - 4, 11)}px;color:{meta};align-self:flex-end;flex:none", say=False)
            bubble = f'<div style="background:{bg};color:{fg};border-radius:{radius}px;padding:8px 12px">{line_html}</div>'
            if mine:
                # The time stands left of an outgoing bubble: read first, left to right.
                p.lines.insert(len(p.lines) - nl, (p.last_id, tm))
                row = f'<div style="display:flex;gap:6px;justify-content:flex-end">{tm_html_after}{bubble}</div>'
            else:
                p.lines.append((p.last_id, tm))
                row = f'<div style="display:flex;gap:6px">{bubble}{tm_html_after}</div>'
        align = "flex-end" if mine else "flex-start"
        body.append(f'<div style="display:flex;flex-direction:column;align-items:{align};margin-bottom:12px">{name_html}{row}</div>')
    out_html.append(f'<div style="position:absolute;left:{left + 16}px;top:{y}px;width:{p.w - left - 32}px">{"".join(body)}</div>')
    placeholder = p.pick(["Type a message", "Message", "Write a reply..."], ["메시지 입력", "메시지를 입력하세요", "답장 쓰기"])
    bar_bg = "#1f1f1f" if style == "dark" else "#ffffff"
    out_html.append(f'<div style="position:absolute;left:{left}px;bottom:0;width:{p.w - left}px;height:56px;background:{bar_bg};display:flex;align-items:center;padding:0 20px;border-top:1px solid rgba(128,128,128,.3)">'
                    f'{p.t(placeholder, f"font-size:{fs}px;color:#8a8a8a")}</div>')
    return "".join(out_html)


def banner(p):
    """An advertisement over a busy ground: headline, offer, terms and a button."""
    r = p.rng
    ground, dark = G.busy(r, p.w, p.h, r.choice(["grain", "photo", "bokeh", "stripes", "blobs", "photo-grain", "grain"]))
    fg = "#ffffff" if dark else G.hsl(r.randrange(360), 40, r.randint(8, 18))
    shadow = f"text-shadow:0 {r.randint(1, 3)}px {r.randint(2, 8)}px rgba(0,0,0,.55);" if dark and r.random() < 0.5 else ""
    align = r.choice(["left", "center"])
    fam = p.font(r.choice([p.sans, p.sans, p.serif]))
    parts = []
    if r.random() < 0.4:
        tag = p.pick(["SALE", "NEW", "LIMITED", "HOT DEAL"], ["특가", "신상", "한정", "세일"])
        parts.append(f'<div style="display:inline-block">{p.t(tag, f"display:inline-block;background:{G.hsl(r.randrange(360), 80, 50)};color:#fff;font-weight:bold;font-size:{r.randint(12, 16)}px;padding:3px 10px;border-radius:4px;margin-bottom:10px")}</div>')
    hs = r.randint(26, min(54, p.h // 5))
    parts.append(p.t(p.pick(W.EN_HEADLINES, W.KO_HEADLINES), f"font-size:{hs}px;font-weight:bold;{shadow}"))
    parts.append(p.t(p.pick(W.EN_OFFERS, W.KO_OFFERS), f"font-size:{r.randint(16, 24)}px;margin-top:{r.randint(6, 14)}px;{shadow}"))
    if r.random() < 0.8:
        parts.append(p.t(p.pick(W.EN_SHIPPING, W.KO_SHIPPING), f"font-size:{r.randint(12, 16)}px;margin-top:6px;opacity:{r.uniform(0.8, 1):.2f};{shadow}"))
    if r.random() < 0.7:
        bfg, bbg = ("#111", "#fff") if dark else ("#fff", G.hsl(r.randrange(360), 70, 40))
        parts.append(f'<div style="margin-top:{r.randint(12, 22)}px">{p.t(p.pick(W.EN_CTA, W.KO_CTA), f"display:inline-block;background:{bbg};color:{bfg};font-size:{r.randint(14, 18)}px;font-weight:bold;padding:9px 22px;border-radius:{r.choice([4, 20, 8])}px")}</div>')
    panel = ""
    if r.random() < 0.2:
        panel = f"background:rgba({'0,0,0' if dark else '255,255,255'},.35);padding:18px 24px;border-radius:10px;"
    pos = f"left:0;right:0;text-align:center" if align == "center" else f"left:{r.randint(24, 60)}px"
    content = f'<div style="position:absolute;{pos};top:50%;transform:translateY(-50%);color:{fg};{fam}"><div style="display:inline-block;{panel}">{"".join(parts)}</div></div>'
    return ground + content


def hero(p):
    """A landing page: navigation over a photo, a headline and buttons, features on a band below."""
    r = p.rng
    band = r.randint(180, 240)
    top_h = p.h - band
    ground, dark = G.busy(r, p.w, top_h, r.choice(["photo", "photo", "bokeh", "blobs", "photo-grain"]))
    fg = "#ffffff" if dark else "#111111"
    fam = p.font(p.sans)
    fs = p.size(13, 17)
    nav = [p.t(p.pick(["Tovrane", "Northwind", "Lumen"], ["토브레인", "한빛", "바다"]), f"font-size:{fs + 6}px;font-weight:bold;margin-right:auto")]
    for item in p.picks(W.EN_NAV, W.KO_NAV, r.randint(3, 5)):
        nav.append(p.t(item, f"font-size:{fs}px"))
    nav.append(p.t(p.pick(["Sign in", "Log in"], ["로그인", "가입하기"]), f"font-size:{fs}px;border:1px solid {fg};border-radius:6px;padding:5px 14px"))
    shadow = "text-shadow:0 2px 6px rgba(0,0,0,.5);" if dark and r.random() < 0.6 else ""
    main = [p.t(p.pick(W.EN_HEADLINES + ["Capture anything", "Work from anywhere", "Your photos, organised"], W.KO_HEADLINES + ["무엇이든 캡처하세요", "어디서나 일하세요"]), f"font-size:{r.randint(34, 56)}px;font-weight:bold;{shadow}")]
    sub = r.randint(16, 22)
    for line in p.prose(min(p.w - 260, 820), sub, r.randint(1, 2)):
        main.append(p.t(line, f"font-size:{sub}px;margin-top:10px;{shadow}"))
    b1, b2 = p.picks(W.EN_CTA, W.KO_CTA, 2)
    main.append(f'<div style="display:flex;gap:14px;margin-top:24px">{p.t(b1, f"background:{p.theme.accent};color:#fff;border-radius:8px;padding:11px 24px;font-size:{fs + 1}px;font-weight:bold")}'
                f'{p.t(b2, f"background:rgba(255,255,255,.9);color:#111;border-radius:8px;padding:11px 24px;font-size:{fs + 1}px")}</div>')
    feats = []
    th = p.theme
    for _ in range(3):
        title = p.pick(["Fast", "Private", "Simple", "Shared", "Searchable"], ["빠름", "안전함", "간단함", "공유", "검색"])
        lines = p.prose((p.w - 220) // 3, fs - 1, 2)
        feats.append(f'<div style="flex:1">{p.t(title, f"font-size:{fs + 3}px;font-weight:bold")}{"".join(p.t(l, f"font-size:{fs - 1}px;color:{th.muted};margin-top:4px") for l in lines)}</div>')
    return (f'<div style="position:absolute;left:0;top:0;width:{p.w}px;height:{top_h}px;color:{fg};{fam}">{ground}'
            f'<div style="position:absolute;left:0;top:0;right:0;display:flex;align-items:center;gap:28px;padding:18px 40px">{"".join(nav)}</div>'
            f'<div style="position:absolute;left:{r.randint(50, 110)}px;top:{r.randint(130, 200)}px">{"".join(main)}</div></div>'
            f'<div style="position:absolute;left:0;top:{top_h}px;width:{p.w}px;height:{band}px;background:{th.surface};display:flex;gap:50px;padding:34px 60px;{fam}">{"".join(feats)}</div>')


def terminal_session(p, rows):
    """Lines of a shell session: prompts, commands and what they print."""
    r = p.rng
    user, host = r.choice(["mina", "joon", "dev", "root", "ana"]), r.choice(["desk", "build-01", "laptop", "srv"])
    cwd = r.choice(["~", "~/capture", "~/src/tovrane", "/var/log", "~/문서"])
    prompt = f"{user}@{host}:{cwd}$"
    out = []
    blocks = ["ls", "git", "build", "df", "ping", "cat", "pytest", "ps", "grep"]
    r.shuffle(blocks)
    for b in blocks:
        if len(out) >= rows:
            break
        if b == "ls":
            out.append(("cmd", f"{prompt} ls -l"))
            for _ in range(r.randint(3, 6)):
                out.append(("out", f"-rw-r--r-- 1 {user} staff {r.randint(100, 99999):>6} Dec {r.randint(1, 28):>2} {r.randint(0, 23):02d}:{r.randint(0, 59):02d} {p.file_name()}"))
        elif b == "git":
            out.append(("cmd", f"{prompt} git log --oneline -4"))
            msgs = ["Fix the stitcher seam on tall pages", "Read chat bubbles as text", "Add Korean labels to the panel",
                    "Speed up the layout step", "Keep pinned captures in history", "Bump version to 2.4.1", "설정 창 번역 수정"]
            for m in r.sample(msgs, 4):
                out.append(("hash", f"{r.getrandbits(28):07x} {m}"))
        elif b == "build":
            out.append(("cmd", f"{prompt} cmake --build build -j8"))
            for pct, f in [(12, "text_layout.cpp"), (37, "recognition.cpp"), (64, "stitch.cpp"), (100, "")][: r.randint(2, 4)]:
                out.append(("out", f"[{pct:3d}%] Building CXX object src/capture/{f}.o" if f else "[100%] Built target unit_tests"))
        elif b == "df":
            out.append(("cmd", f"{prompt} df -h"))
            out.append(("out", "Filesystem Size Used Avail Use% Mounted on"))
            for dev, mnt in [("/dev/nvme0n1p2", "/"), ("/dev/nvme0n1p1", "/boot/efi"), ("tmpfs", "/run")][: r.randint(2, 3)]:
                size = r.randint(1, 950)
                used = r.randint(0, size)
                out.append(("out", f"{dev} {size}G {used}G {size - used}G {used * 100 // max(size, 1)}% {mnt}"))
        elif b == "ping":
            out.append(("cmd", f"{prompt} ping -c 3 example.org"))
            for i in range(3):
                out.append(("out", f"64 bytes from 93.184.216.34: icmp_seq={i + 1} ttl=56 time={r.uniform(5, 90):.1f} ms"))
        elif b == "cat":
            out.append(("cmd", f"{prompt} cat notes.txt"))
            for line in p.prose(p.w * 0.55, 14, r.randint(2, 3)):
                out.append(("out", line))
        elif b == "pytest":
            out.append(("cmd", f"{prompt} python3 -m pytest -q"))
            out.append(("out", f"{r.randint(20, 300)} passed, {r.randint(0, 3)} skipped in {r.uniform(0.5, 20):.2f}s"))
        elif b == "ps":
            out.append(("cmd", f"{prompt} ps -eo pid,comm,%cpu"))
            out.append(("out", "PID COMMAND %CPU"))
            for c in r.sample(["tovrane-capture", "chromium", "Xorg", "sshd", "python3", "bash"], 3):
                out.append(("out", f"{r.randint(100, 40000)} {c} {r.uniform(0, 60):.1f}"))
        else:
            out.append(("cmd", f"{prompt} grep -n TODO src/*.cpp"))
            for _ in range(r.randint(2, 3)):
                out.append(("out", f"src/{r.choice(['main', 'panel', 'tray', 'editor'])}.cpp:{r.randint(10, 900)}: // TODO: {r.choice(['handle errors', 'remove the retry', 'translate this', 'check the size'])}"))
    out.append(("cmd", f"{prompt}"))
    return out[: rows - 1] + [out[-1]] if len(out) > rows else out


def terminal(p):
    r = p.rng
    scheme = r.choice([("#0c0c0c", "#e5e5e5", "#4ade80", "#fbbf24"), ("#1e1e2e", "#cdd6f4", "#a6e3a1", "#f9e2af"),
                       ("#002b36", "#93a1a1", "#859900", "#b58900"), ("#282a36", "#f8f8f2", "#50fa7b", "#f1fa8c"),
                       ("#ffffff", "#1f2328", "#1a7f37", "#9a6700"), ("#fdf6e3", "#586e75", "#859900", "#b58900")])
    bg, fg, green, yellow = scheme
    fs = p.size(12, 17)
    lh = int(fs * r.uniform(1.25, 1.5))
    full = r.random() < 0.35
    if full:
        x, y, w, h = 0, 0, p.w, p.h
    else:
        w, h = int(p.w * r.uniform(0.6, 0.85)), int(p.h * r.uniform(0.6, 0.85))
        x, y = r.randint(20, p.w - w - 20), r.randint(20, p.h - h - 20)
    tmux = r.random() < 0.3
    rows = (h - 34 - 30 - (24 if tmux else 0)) // lh
    title = f"{r.choice(['mina', 'joon', 'dev'])}@{r.choice(['desk', 'build-01', 'laptop'])}: {r.choice(['~', '~/capture', '~/src'])}"
    bg_html = "" if full else wallpaper(p)
    title_html = p.t(title, f"font-size:13px;color:{fg if bg not in ('#ffffff', '#fdf6e3') else '#333'}")
    body = []
    for kind, text in terminal_session(p, rows):
        colour = green if kind == "cmd" else yellow if kind == "hash" else fg
        body.append(p.t(text, f"color:{colour};height:{lh}px;white-space:pre"))
    status = ""
    if tmux:
        status = f'<div style="position:absolute;left:0;bottom:0;right:0;height:24px;background:{green};color:#000;display:flex;gap:20px;padding:0 10px;align-items:center;font-size:{min(fs, 14)}px">' \
                 f'{p.t("[0] 0:bash* 1:vim", "")}<div style="flex:1"></div>{p.t(p.time() + " " + p.date(), "")}</div>'
    term = (f'<div style="position:absolute;left:{x}px;top:{y}px;width:{w}px;height:{h}px;background:{bg};border-radius:{0 if full else 8}px;overflow:hidden;box-shadow:0 10px 30px rgba(0,0,0,.5)">'
            f'<div style="height:34px;display:flex;align-items:center;justify-content:center;background:{"#e8e8e8" if bg in ("#ffffff", "#fdf6e3") else "#2d2d2d"}">{title_html}</div>'
            f'<div style="padding:12px 14px;font-family:\'{p.mono}\',{FALLBACK};font-size:{fs}px;line-height:{lh}px">{"".join(body)}</div>{status}</div>')
    return bg_html + term


def highlight(p, line, kw, st, cm, fg):
    import re
    parts = re.split(r'("[^"]*"|//.*$|#.*$|\b(?:import|from|def|class|return|for|in|if|else|const|let|function|export|async|await|struct|int|bool|namespace|use|fn|impl|pub|while|do|break|include)\b)', line)
    out = []
    for part in parts:
        if not part:
            continue
        colour = cm if part.startswith("//") or (part.startswith("#") and not part.startswith("#include") and not part.startswith("#[")) else st if part.startswith('"') else kw if part.strip() and part.isalpha() else fg
        out.append(f'<span style="color:{colour}">{esc(part)}</span>')
    return "".join(out)


def ide(p):
    """A code editor: file tree, tabs, numbered and highlighted code, a status bar."""
    r, th = p.rng, p.theme
    lang = r.choice(list(W.CODE))
    code = W.CODE[lang].split("\n")
    fs = p.size(12, 16)
    lh = int(fs * r.uniform(1.35, 1.6))
    dark = th.dark
    bg, side, bar, fg, num = (("#1e1e1e", "#252526", "#333333", "#d4d4d4", "#858585") if dark else ("#ffffff", "#f3f3f3", "#dddddd", "#1f1f1f", "#999999"))
    kw, st, cm = (("#c586c0", "#ce9178", "#6a9955") if dark else ("#0000ff", "#a31515", "#008000"))
    sw = r.randint(200, 280)
    ui = p.size(12, 14)
    fam = p.font(p.sans)
    title = p.t(f"{r.choice(W.CODE_FILES[lang])} — {r.choice(['tovrane', 'capture', 'history'])}", f"font-size:{ui}px;color:{num}")
    tree = [p.t(p.pick(["EXPLORER"], ["탐색기"]), f"font-size:{ui - 1}px;font-weight:bold;margin-bottom:8px")]
    for f in W.CODE_FILES[lang] + [r.choice(["README.md", "LICENSE", ".gitignore"])]:
        tree.append(p.t(f, f"font-size:{ui}px;line-height:{ui + 12}px;padding-left:14px"))
    tabs = "".join(p.t(f, f"font-size:{ui}px;padding:8px 16px;background:{bg if i == 0 else side};border-right:1px solid {bar}") for i, f in enumerate(W.CODE_FILES[lang][:2]))
    avail = (p.h - 34 - 36 - 24 - 20) // lh
    start = r.randrange(max(1, len(code) - avail + 1)) if len(code) > avail else 0
    shown = code[start:start + avail]
    rows = []
    for i, line in enumerate(shown):
        n = start + i + 1
        inner = f'<span style="display:inline-block;width:{fs * 3}px;text-align:right;color:{num};margin-right:20px">{n}</span>{highlight(p, line, kw, st, cm, fg)}'
        rows.append(p.t_html(f"{n} {line.strip()}" if line.strip() else f"{n}", inner, f"height:{lh}px;white-space:pre"))
    code_html = f'<div style="padding-top:10px;font-family:\'{p.mono}\',{FALLBACK};font-size:{fs}px;color:{fg}">{"".join(rows)}</div>'
    minimap = "".join(f'<div style="height:3px;margin:2px 0;width:{r.randint(10, 70)}px;margin-left:{r.randint(0, 20)}px;background:{r.choice([kw, st, cm, num])};opacity:.5"></div>' for _ in range(min(60, (p.h - 120) // 5)))
    branch = p.t(f"{r.choice(['main', 'develop', 'fix/stitcher'])}  Ln {r.randint(1, 40)}, Col {r.randint(1, 60)}  UTF-8  {dict(python='Python', js='JavaScript', cpp='C++', rust='Rust')[lang]}", f"font-size:{ui - 1}px;color:#fff")
    return (f'<div style="position:absolute;inset:0;background:{bg};color:{fg};{fam}">'
            f'<div style="height:34px;background:{bar};display:flex;align-items:center;justify-content:center">{title}</div>'
            f'<div style="position:absolute;left:0;top:34px;width:{sw}px;bottom:24px;background:{side};padding:12px">{"".join(tree)}</div>'
            f'<div style="position:absolute;left:{sw}px;top:34px;right:0;height:36px;background:{side};display:flex">{tabs}</div>'
            f'<div style="position:absolute;left:{sw}px;top:70px;right:90px;bottom:24px;overflow:hidden">{code_html}</div>'
            f'<div style="position:absolute;right:10px;top:80px;width:70px">{minimap}</div>'
            f'<div style="position:absolute;left:0;right:0;bottom:0;height:24px;background:{th.accent};display:flex;align-items:center;padding:0 12px">{branch}</div></div>')


def dashboard(p):
    r, th = p.rng, p.theme
    fs = p.size(11, 16)
    fam = p.font(p.sans)
    sw = r.randint(190, 240)
    side_dark = th.dark or r.random() < 0.4
    sbg, sfg = (G.hsl(th.hue, 20, 12), "#e6e6e6") if side_dark else (th.surface, th.fg)
    menu = [p.t(p.pick(["Tovrane", "Northwind", "Acme"], ["토브레인", "한빛"]), f"font-size:{fs + 5}px;font-weight:bold;margin-bottom:20px")]
    for i, m in enumerate(p.picks(W.EN_MENU, W.KO_MENU, r.randint(5, 8))):
        sel = f"background:{th.accent};color:#fff;" if i == 1 else ""
        menu.append(p.t(m, f"font-size:{fs}px;padding:8px 12px;border-radius:6px;{sel}"))
    page_title = p.pick(["Overview", "Analytics", "Sales report"], ["개요", "분석", "매출 보고서"])
    top = [p.t(page_title, f"font-size:{fs + 8}px;font-weight:bold;margin-right:auto")]
    top.append(p.t(p.pick(["Search...", "Search reports"], ["검색...", "보고서 검색"]), f"font-size:{fs}px;color:{th.muted};border:1px solid {th.border};border-radius:6px;padding:6px 14px;width:220px"))
    top.append(p.t(p.name(), f"font-size:{fs}px"))
    cols = r.choice([3, 4])
    cards = []
    for m in p.picks(W.EN_METRICS, W.KO_METRICS, cols * r.choice([1, 2])):
        trend = f"{r.choice(['+', '-'])}{r.uniform(0.1, 12):.1f}% {p.pick(W.EN_TRENDS, W.KO_TRENDS)}"
        col = "#059669" if trend.startswith("+") else "#dc2626"
        if th.dark:
            col = "#34d399" if trend.startswith("+") else "#f87171"
        cards.append(f'<div style="background:{th.surface};border:1px solid {th.border};border-radius:10px;padding:16px">{p.t(m, f"font-size:{fs}px;color:{th.muted}")}'
                     f'{p.t(p.number(), f"font-size:{r.randint(22, 32)}px;font-weight:bold;margin:8px 0")}{p.t(trend, f"font-size:{fs - 1}px;color:{col}")}</div>')
    chart_title = p.t(p.pick(["Weekly captures", "Revenue by month"], ["주간 캡처 수", "월별 매출"]), f"font-size:{fs + 2}px;font-weight:bold;margin-bottom:10px")
    months = p.pick([["Jan", "Feb", "Mar", "Apr", "May", "Jun"], ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]], [["1월", "2월", "3월", "4월", "5월", "6월"], ["월", "화", "수", "목", "금", "토", "일"]])
    bars = "".join(f'<div style="flex:1;display:flex;flex-direction:column;justify-content:flex-end;align-items:center"><div style="width:60%;height:{r.randint(20, 110)}px;background:{th.accent};border-radius:3px 3px 0 0"></div></div>' for _ in months)
    labels = "".join(f'<div style="flex:1;text-align:center">{p.t(m, f"font-size:{fs - 1}px;color:{th.muted};display:inline-block")}</div>' for m in months)
    chart = f'<div style="background:{th.surface};border:1px solid {th.border};border-radius:10px;padding:16px">{chart_title}<div style="display:flex;height:120px;border-bottom:1px solid {th.border}">{bars}</div><div style="display:flex;margin-top:6px">{labels}</div></div>'
    foot = p.t(p.pick(["Data refreshed 5 minutes ago", "Last updated at 09:41"], ["5분 전에 갱신됨", "오전 9:41에 업데이트"]), f"font-size:{fs - 1}px;color:{th.muted};margin-top:14px")
    return (f'<div style="position:absolute;inset:0;{fam}"><div style="position:absolute;left:0;top:0;bottom:0;width:{sw}px;background:{sbg};color:{sfg};padding:20px 14px">{"".join(menu)}</div>'
            f'<div style="position:absolute;left:{sw}px;top:0;right:0;padding:22px 30px"><div style="display:flex;align-items:center;gap:20px;margin-bottom:24px">{"".join(top)}</div>'
            f'<div style="display:grid;grid-template-columns:repeat({cols},1fr);gap:18px;margin-bottom:18px">{"".join(cards)}</div>{chart}{foot}</div></div>')


def form(p):
    r, th = p.rng, p.theme
    fs = p.size(11, 16)
    fam = p.font(p.sans)
    w = r.randint(520, min(760, p.w - 80))
    beside = r.random() < 0.5
    title = p.t(p.pick(["Settings", "Create account", "Edit profile", "Preferences", "Shipping details"], ["환경 설정", "회원 가입", "프로필 수정", "배송 정보"]), f"font-size:{fs + 6}px;font-weight:bold;margin-bottom:18px")
    fields = []
    pool = W.EN_FORM if p.lang == "en" else W.KO_FORM if p.lang == "ko" else (W.EN_FORM + W.KO_FORM)
    row_h = (fs + 34) if beside else (2 * fs + 40)
    chosen = r.sample(pool, max(2, min(r.randint(4, 7), (p.h - 260 - 3 * (fs + 16)) // row_h)))
    for label, kind in chosen:
        lab = p.t(label, f"font-size:{fs}px;color:{th.fg if r.random() < 0.5 else th.muted};{'width:170px;flex:none' if beside else 'margin-bottom:6px'}")
        value = p.field_value(kind)
        if kind == "placeholder" or not value:
            value = p.pick(["Enter your password", "Required", "Optional"], ["비밀번호를 입력하세요", "필수 입력", "선택 사항"])
            colour = G.hsl(0, 0, 62 if not th.dark else 45)
        else:
            colour = th.fg
        # A drop-down's arrow is drawn, not written: the text is exactly the value.
        arrow = f'<div style="display:inline-block;margin-left:10px;border:5px solid transparent;border-top:6px solid {th.muted};vertical-align:middle"></div>' if isinstance(kind, list) else ""
        val = f'<div style="flex:1;border:1px solid {th.border};background:{th.bg};border-radius:6px;padding:7px 10px">{p.t(value, f"font-size:{fs}px;color:{colour};display:inline-block")}{arrow}</div>'
        fields.append(f'<div style="display:{"flex;align-items:center" if beside else "block"};margin-bottom:14px">{lab}{val}</div>')
    checks = []
    for label in p.picks(W.EN_TOGGLES, W.KO_TOGGLES, r.randint(1, 3)):
        on = r.random() < 0.5
        box = f'<div style="width:16px;height:16px;border-radius:3px;border:2px solid {th.accent};background:{th.accent if on else "transparent"};flex:none"></div>'
        checks.append(f'<div style="display:flex;gap:10px;align-items:center;margin:8px 0">{box}{p.t(label, f"font-size:{fs}px")}</div>')
    b1, b2 = p.picks(W.EN_BUTTONS, W.KO_BUTTONS, 2)
    buttons = (f'<div style="display:flex;justify-content:flex-end;gap:12px;margin-top:18px">{p.t(b1, f"font-size:{fs}px;padding:8px 18px;border-radius:6px;background:{th.surface2}")}'
               f'{p.t(b2, f"font-size:{fs}px;padding:8px 18px;border-radius:6px;background:{th.accent};color:#fff")}</div>')
    card = f'<div style="width:{w}px;background:{th.surface};border:1px solid {th.border};border-radius:10px;padding:26px 30px;box-shadow:0 4px 16px rgba(0,0,0,.12)">{title}{"".join(fields)}{"".join(checks)}{buttons}</div>'
    ground = ""
    if r.random() < 0.3:
        ground = wallpaper(p, r.choice(["gradient", "photo", "blobs"]))
    return f'{ground}<div style="position:absolute;inset:0;display:flex;justify-content:center;align-items:center;{fam}">{card}</div>'


def table(p):
    r, th = p.rng, p.theme
    fs = p.size(11, 15)
    fam = p.font(p.sans if r.random() < 0.8 else p.serif)
    schemas = [
        (["Order", "Customer", "Date", "Status", "Total"], ["주문", "고객", "날짜", "상태", "합계"],
         lambda: [f"#{r.randint(1000, 9999)}", p.name(), p.date(), None, p.price()]),
        (["Name", "Email", "Role", "Status"], ["이름", "이메일", "역할", "상태"],
         lambda: [p.name(), p.email(), p.pick(["Admin", "Editor", "Viewer"], ["관리자", "편집자", "뷰어"]), None]),
        (["Server", "Region", "CPU", "Memory", "Status"], ["서버", "지역", "CPU", "메모리", "상태"],
         lambda: [f"web-{r.randint(1, 40):02d}", p.pick(["Seoul", "Frankfurt", "Oregon"], ["서울", "도쿄", "싱가포르"]), f"{r.randint(1, 99)}%", f"{r.uniform(0.5, 31):.1f} GB", None]),
        (["File", "Size", "Modified", "Owner"], ["파일", "크기", "수정일", "소유자"],
         lambda: [p.file_name(), f"{r.randint(1, 999)} KB", p.date(), p.name()]),
    ]
    en_h, ko_h, row_fn = r.choice(schemas)
    hdr = en_h if p.lang == "en" else ko_h if p.lang == "ko" else r.choice([en_h, ko_h])
    statuses = p.picks(["Shipped", "Pending", "Active", "Failed", "Paid", "Refunded"], ["배송 완료", "대기 중", "활성", "실패", "결제 완료", "환불"], 4)
    colours = [G.hsl(r.randrange(360), 70, 40) for _ in statuses]
    title = p.t(p.pick(["Recent orders", "Team members", "Servers", "Shared files"], ["최근 주문", "팀원", "서버 목록", "공유 파일"]), f"font-size:{fs + 8}px;font-weight:bold;margin-bottom:16px")
    pad = r.randint(7, 12)
    stripe = r.random() < 0.5
    grid = r.random() < 0.3
    cell = f"padding:{pad}px 16px;text-align:left;{'border:1px solid ' + th.border if grid else 'border-bottom:1px solid ' + th.border}"
    head_cells = "".join(f'<th style="{cell};background:{th.surface2};font-weight:bold">{p.t(h, f"font-size:{fs}px", tag="span")}</th>' for h in hdr)
    body = []
    n = r.randint(5, max(5, min(12, (p.h - 220) // (fs + 2 * pad + 4))))
    for i in range(n):
        cells = []
        for v in row_fn():
            if v is None:
                k = r.randrange(len(statuses))
                cells.append(f'<td style="{cell}">{p.t(statuses[k], f"font-size:{fs - 1}px;background:{colours[k]};color:#fff;border-radius:10px;padding:2px 9px", tag="span")}</td>')
            else:
                cells.append(f'<td style="{cell}">{p.t(v, f"font-size:{fs}px", tag="span")}</td>')
        bgc = th.surface2 if stripe and i % 2 else th.surface
        body.append(f'<tr style="background:{bgc}">{"".join(cells)}</tr>')
    foot = p.t(p.pick([f"Showing 1-{n} of {n * 4 + r.randint(0, 9)}"], [f"전체 {n * 4 + r.randint(0, 9)}건 중 1-{n}"]), f"font-size:{fs - 1}px;color:{th.muted};margin-top:12px")
    return f'<div style="position:absolute;left:{r.randint(30, 80)}px;top:{r.randint(24, 60)}px;{fam}">{title}<table style="border-collapse:collapse;background:{th.surface}"><tr>{head_cells}</tr>{"".join(body)}</table>{foot}</div>'


def notifications(p):
    r = p.rng
    phone = p.w < 600
    ground, dark = G.busy(r, p.w, p.h, r.choice(["photo", "bokeh", "blobs", "grain", "photo-grain"]))
    fam = p.font(p.sans)
    fs = p.size(12, 16)
    out = [ground]
    notes = r.sample(W.EN_NOTES if p.lang == "en" else W.KO_NOTES if p.lang == "ko" else W.EN_NOTES + W.KO_NOTES, r.randint(2, 4))
    glass = r.random() < 0.5
    if phone:
        # A lock screen: the date and the clock above the notifications.
        fg = "#fff" if dark else "#111"
        day = p.t(p.date(), f"font-size:{fs + 2}px;text-align:center;color:{fg}")
        clock = p.t(f"{r.randint(1, 12)}:{r.randint(0, 59):02d}", f"font-size:{r.randint(64, 84)}px;font-weight:bold;text-align:center;color:{fg}")
    cards = []
    for title, body in notes:
        app = p.pick(["Messages", "Calendar", "Mail", "System", "Tovrane"], ["메시지", "캘린더", "메일", "시스템", "토브레인"])
        bg = "rgba(255,255,255,.78)" if glass else ("#ffffff" if not p.theme.dark else "#2b2b2b")
        fg = "#111" if glass or not p.theme.dark else "#eee"
        mut = "#555" if glass or not p.theme.dark else "#aaa"
        cards.append(f'<div style="background:{bg};color:{fg};border-radius:14px;padding:12px 16px;margin-bottom:10px;box-shadow:0 2px 10px rgba(0,0,0,.25)">'
                     f'<div style="display:flex;justify-content:space-between;gap:20px">{p.t(app, f"font-size:{fs - 2}px;color:{mut}")}{p.t(p.pick(["now", "2m ago", "10:42"], ["지금", "2분 전", "오전 10:42"]), f"font-size:{fs - 2}px;color:{mut}")}</div>'
                     f'{p.t(title, f"font-size:{fs}px;font-weight:bold;margin-top:4px")}{p.t(body, f"font-size:{fs - 1}px;margin-top:2px")}</div>')
    if phone:
        out.append(f'<div style="position:absolute;left:16px;right:16px;top:60px;{fam}">{day}{clock}<div style="margin-top:40px">{"".join(cards)}</div></div>')
    else:
        out.append(f'<div style="position:absolute;right:24px;top:24px;width:{r.randint(340, 420)}px;{fam}">{"".join(cards)}</div>')
        bar = f'<div style="position:absolute;left:0;right:0;bottom:0;height:40px;background:rgba(20,20,20,.85);display:flex;align-items:center;justify-content:flex-end;gap:18px;padding:0 18px;color:#fff;{fam}">' \
              f'{p.t(p.pick(["EN"], ["한"]), f"font-size:{fs - 2}px")}{p.t(p.time(), f"font-size:{fs - 2}px")}</div>'
        out.append(bar)
    return "".join(out)


def desktop(p):
    """A desktop: wallpaper, icons with labels, a top bar, and windows that do not cover each other."""
    r, th = p.rng, p.theme
    fam = p.font(p.sans)
    fs = p.size(11, 15)
    out = [wallpaper(p)]
    bar = [p.t(p.pick(["Activities"], ["현재 활동"]), f"font-size:{fs}px"), p.t(p.pick(["Files", "Terminal", "Text Editor"], ["파일", "터미널", "텍스트 편집기"]), f"font-size:{fs}px;font-weight:bold;margin-right:auto"),
           p.t(f"{p.date()} {p.time()}", f"font-size:{fs}px;margin-right:auto")]
    out.append(f'<div style="position:absolute;left:0;top:0;right:0;height:30px;background:rgba(0,0,0,.85);color:#fff;display:flex;align-items:center;gap:24px;padding:0 14px;{fam}">{"".join(bar)}</div>')
    icons = []
    for label in p.picks(W.DESKTOP_ICONS_EN, W.DESKTOP_ICONS_KO, r.randint(3, 6)):
        icons.append(f'<div style="display:flex;flex-direction:column;align-items:center;margin-bottom:18px;width:96px">{icon(r, 48, radius=8)}'
                     f'{p.t(label, f"font-size:{fs}px;color:#fff;text-shadow:0 1px 3px #000;margin-top:6px;background:rgba(0,0,0,{r.choice([0, 0, .35])});padding:1px 4px;border-radius:3px")}</div>')
    out.append(f'<div style="position:absolute;left:20px;top:50px;{fam}">{"".join(icons)}</div>')
    x = 150
    count = r.choice([1, 2])
    width_total = p.w - x - 30
    for k in range(count):
        ww = width_total // count - 30
        wh = r.randint(int(p.h * 0.45), int(p.h * 0.8))
        wy = r.randint(50, p.h - wh - 20)
        title_i = len(p.lines)
        kind = r.choice(["notes", "files"])
        if kind == "notes":
            inner_lines = []
            for line in p.prose(ww - 50, fs + 1, min(10, (wh - 80) // (fs + 10))):
                inner_lines.append(p.t(line, f"font-size:{fs + 1}px;line-height:{fs + 10}px"))
            inner = f'<div style="padding:16px 20px;{fam}">{"".join(inner_lines)}</div>'
            title = p.file_name().rsplit(".", 1)[0] + ".txt — " + p.pick(["Text Editor"], ["텍스트 편집기"])
            out.append(window(p, x, wy, ww, wh, title, inner))
            p.move_last_to(title_i)
        else:
            rows = []
            head = f'<div style="display:flex;font-weight:bold;color:{th.muted};border-bottom:1px solid {th.border};padding:6px 0">{p.t(p.pick(["Name"], ["이름"]), "width:55%")}{p.t(p.pick(["Size"], ["크기"]), "width:20%")}{p.t(p.pick(["Modified"], ["수정일"]), "")}</div>'
            for _ in range(min(9, (wh - 90) // (fs + 14))):
                rows.append(f'<div style="display:flex;padding:5px 0;border-bottom:1px solid {th.border}">{p.t(p.file_name(), "width:55%")}{p.t(f"{r.randint(1, 999)} KB", "width:20%")}{p.t(p.date(), "")}</div>')
            inner = f'<div style="padding:12px 18px;font-size:{fs}px;{fam}">{head}{"".join(rows)}</div>'
            title = p.pick(["Documents", "Downloads", "Pictures"], ["문서", "다운로드", "사진"])
            out.append(window(p, x, wy, ww, wh, title, inner))
            p.move_last_to(title_i)
        x += ww + 30
    return "".join(out)


def article(p):
    r, th = p.rng, p.theme
    fam = p.font(r.choice([p.sans, p.serif]))
    fs = p.size(13, 19)
    lang = p.lang if p.lang != "mixed" else r.choice(["en", "ko"])
    top = [p.t(p.pick(["The Daily Note", "Tovrane Docs", "Field Notes"], ["오늘의 뉴스", "토브레인 문서", "기술 블로그"]), f"font-size:{fs + 6}px;font-weight:bold;margin-right:auto")]
    for n in p.picks(W.EN_NAV, W.KO_NAV, r.randint(3, 5)):
        top.append(p.t(n, f"font-size:{fs - 2}px;color:{th.muted}"))
    side_w = r.randint(220, 300)
    side_left = r.random() < 0.4

    def sidebar():
        side = [p.t(p.pick(["On this page", "Related", "Popular"], ["이 페이지", "관련 글", "많이 본 글"]), f"font-size:{fs}px;font-weight:bold;margin-bottom:10px")]
        for _ in range(r.randint(3, 6)):
            s = p.pick(W.EN_HEADLINES + [m[0] for m in W.EN_MAIL], W.KO_HEADLINES + [m[0] for m in W.KO_MAIL])
            side.append(p.t(s, f"font-size:{fs - 2}px;line-height:{fs + 16}px;color:{th.accent_text}"))
        return (f'<div style="position:absolute;top:100px;{"left:30px" if side_left else "right:30px"};width:{side_w - 20}px;'
                f'border-{"right" if side_left else "left"}:1px solid {th.border};padding:0 16px">{"".join(side)}</div>')

    # A sidebar on the left is read before the article, one on the right after it.
    side_html = sidebar() if side_left else ""
    chars = max(30, int((p.w - side_w - 160) / (fs * (0.58 if lang == "en" else 1.0))))
    main = [p.t(p.pick(W.EN_HEADLINES + ["Configuring capture shortcuts", "How the history works"], W.KO_HEADLINES + ["단축키 설정하기", "기록은 어떻게 저장되나"]), f"font-size:{fs + 14}px;font-weight:bold;margin-bottom:8px"),
            p.t(f"{p.date()} · {p.name()}", f"font-size:{fs - 3}px;color:{th.muted};margin-bottom:18px")]
    nlines = max(3, (p.h - 300) // int(fs * 1.7) - 3)
    first = r.randint(2, max(2, nlines // 2))
    for line in p.prose_lines(chars, first, lang):
        main.append(p.t(line, f"font-size:{fs}px;line-height:{int(fs * 1.7)}px"))
    if r.random() < 0.5:
        code = [c for c in W.CODE[r.choice(list(W.CODE))].split("\n")[:r.randint(3, 5)] if c.strip()]
        main.append(f'<div style="background:{th.surface2};border-radius:6px;padding:12px 16px;margin:14px 0;font-family:\'{p.mono}\',{FALLBACK};font-size:{max(11, fs - 2)}px;line-height:{fs + 6}px">{"".join(p.t(c, "white-space:pre") for c in code)}</div>')
    else:
        main.append(p.t(p.pick(["Why it matters"], ["왜 중요한가"]), f"font-size:{fs + 4}px;font-weight:bold;margin:16px 0 6px"))
    for line in p.prose_lines(chars, max(1, nlines - first - 3), lang):
        main.append(p.t(line, f"font-size:{fs}px;line-height:{int(fs * 1.7)}px"))
    if not side_left:
        side_html = sidebar()
    header = f'<div style="display:flex;align-items:center;gap:22px;padding:16px 40px;border-bottom:1px solid {th.border}">{"".join(top)}</div>'
    main_html = f'<div style="position:absolute;top:90px;{"left:" + str(side_w + 60) if side_left else "left:50"}px">{"".join(main)}</div>'
    return f'<div style="position:absolute;inset:0;{fam}">{header}{main_html}{side_html}</div>'


def mail(p):
    r, th = p.rng, p.theme
    fam = p.font(p.sans)
    fs = p.size(12, 15)
    fw = r.randint(170, 210)
    lw = r.randint(320, 380)
    folders = [p.t(f, f"font-size:{fs}px;line-height:{fs + 20}px") for f in p.picks(["Inbox", "Sent", "Drafts", "Archive", "Spam"], ["받은편지함", "보낸편지함", "임시 보관함", "보관함", "스팸"], 4)]
    items = []
    mails = r.sample(W.EN_MAIL if p.lang == "en" else W.KO_MAIL if p.lang == "ko" else W.EN_MAIL + W.KO_MAIL, r.randint(4, 6))
    for i, (subj, prev) in enumerate(mails):
        sel = f"background:{th.accent_soft};" if i == 0 else ""
        items.append(f'<div style="padding:10px 16px;border-bottom:1px solid {th.border};{sel}"><div style="display:flex;justify-content:space-between">{p.t(p.name(), f"font-size:{fs}px;font-weight:bold")}{p.t(p.time(), f"font-size:{fs - 2}px;color:{th.muted}")}</div>'
                     f'{p.t(subj, f"font-size:{fs - 1}px;margin-top:2px")}{p.t(prev, f"font-size:{fs - 1}px;color:{th.muted};margin-top:2px")}</div>')
    body = [p.t(mails[0][0], f"font-size:{fs + 7}px;font-weight:bold;margin-bottom:14px")]
    lang = p.lang if p.lang != "mixed" else r.choice(["en", "ko"])
    body.append(p.t(p.pick(["Hi all,"], ["안녕하세요,"]), f"font-size:{fs + 1}px;line-height:{fs + 14}px"))
    for line in p.prose(p.w - fw - lw - 80, fs + 1, r.randint(3, 7), lang):
        body.append(p.t(line, f"font-size:{fs + 1}px;line-height:{fs + 14}px"))
    body.append(p.t(p.name(), f"font-size:{fs + 1}px;line-height:{fs + 14}px;margin-top:10px"))
    side_bg = th.accent if r.random() < 0.4 else th.surface2
    side_fg = "#fff" if side_bg == th.accent else th.fg
    return (f'<div style="position:absolute;inset:0;{fam}"><div style="position:absolute;left:0;top:0;bottom:0;width:{fw}px;background:{side_bg};color:{side_fg};padding:20px">{"".join(folders)}</div>'
            f'<div style="position:absolute;left:{fw}px;top:0;bottom:0;width:{lw}px;border-right:1px solid {th.border}">{"".join(items)}</div>'
            f'<div style="position:absolute;left:{fw + lw + 36}px;top:30px">{"".join(body)}</div></div>')


def snippet(p):
    """A small selection: one word, a line, a few lines, or a button, on any ground."""
    r = p.rng
    kind = r.choice(["word", "line", "lines", "button"])
    fs = p.size(11, 24)
    fam = p.font(r.choice([p.sans, p.serif, p.sans]))
    ground_kind = r.choice(["plain", "plain", "dark", "gradient", "busy"])
    fg = p.theme.fg
    ground = ""
    if ground_kind == "plain":
        p.body_css = f"background:{p.theme.bg}"
    elif ground_kind == "dark":
        p.body_css = f"background:{G.hsl(r.randrange(360), 15, r.randint(8, 20))}"
        fg = G.hsl(0, 0, r.randint(80, 96))
    elif ground_kind == "gradient":
        light = r.random() < 0.5
        p.body_css = f"background:{G.gradient_css(r, light=light)}"
        fg = "#111" if light else "#fff"
    else:
        ground, dark = G.busy(r, p.w, p.h)
        fg = "#fff" if dark else "#111"
    if kind == "word":
        inner = p.t(p.pick(W.EN_BUTTONS + W.EN_MENU + ["Tovrane", "Download", "Invoice"], W.KO_BUTTONS + W.KO_MENU), f"font-size:{fs + r.randint(0, 10)}px;font-weight:{r.choice(['normal', 'bold'])}")
    elif kind == "line":
        inner = p.t(p.pick(W.EN_CHAT + W.EN_OFFERS, W.KO_CHAT + W.KO_OFFERS, W.MIXED_CHAT), f"font-size:{fs}px")
    elif kind == "lines":
        inner = "".join(p.t(l, f"font-size:{fs}px;line-height:{int(fs * 1.6)}px") for l in p.prose(p.w - 70, fs, r.randint(2, 4)))
    else:
        bg = G.hsl(r.randrange(360), 70, r.randint(35, 55))
        inner = p.t(p.pick(W.EN_BUTTONS + W.EN_CTA, W.KO_BUTTONS + W.KO_CTA), f"font-size:{fs}px;background:{bg};color:#fff;border-radius:{r.choice([4, 8, 20])}px;padding:8px 20px;display:inline-block")
        fg = "#fff"
    return f'{ground}<div style="position:absolute;inset:0;display:flex;align-items:center;padding:0 {r.randint(8, 30)}px;color:{fg};{fam}"><div>{inner}</div></div>'


def settings(p):
    r, th = p.rng, p.theme
    fam = p.font(p.sans)
    fs = p.size(11, 15)
    w = r.randint(520, min(720, p.w - 60))
    tabs = p.picks(["General", "Shortcuts", "Saving", "About", "Advanced"], ["일반", "단축키", "저장", "정보", "고급"], 4)
    tab_html = "".join(p.t(t, f"font-size:{fs + 1}px;{'font-weight:bold;color:' + th.accent_text if i == 0 else ''}") for i, t in enumerate(tabs))
    rows = []
    for label in p.picks(W.EN_TOGGLES, W.KO_TOGGLES, r.randint(4, 7)):
        on = r.random() < 0.5
        knob = f'<div style="width:36px;height:20px;border-radius:10px;background:{th.accent if on else th.border};position:relative;flex:none"><div style="position:absolute;top:2px;{"right" if on else "left"}:2px;width:16px;height:16px;border-radius:8px;background:#fff"></div></div>'
        rows.append(f'<div style="display:flex;justify-content:space-between;align-items:center;height:{fs + 30}px;border-bottom:1px solid {th.border}">{p.t(label, f"font-size:{fs}px")}{knob}</div>')
    vol = p.pick(["Volume"], ["음량"])
    rows.append(f'<div style="display:flex;align-items:center;gap:16px;height:{fs + 30}px">{p.t(vol, f"font-size:{fs}px")}<div style="flex:1;height:4px;background:{th.border};border-radius:2px"><div style="width:{r.randint(10, 90)}%;height:4px;background:{th.accent}"></div></div>{p.t(str(r.randint(0, 100)) + "%", f"font-size:{fs}px")}</div>')
    card = (f'<div style="width:{w}px;background:{th.surface};border:1px solid {th.border};border-radius:10px;overflow:hidden">'
            f'<div style="display:flex;gap:28px;padding:14px 24px;border-bottom:1px solid {th.border}">{tab_html}</div><div style="padding:8px 24px 16px">{"".join(rows)}</div></div>')
    return f'<div style="position:absolute;inset:0;display:flex;justify-content:center;align-items:center;{fam}">{card}</div>'


def shop(p):
    r, th = p.rng, p.theme
    fam = p.font(p.sans)
    fs = p.size(12, 16)
    head = [p.t(p.pick(["Market", "Shopline"], ["마켓", "쇼핑몰"]), f"font-size:{fs + 8}px;font-weight:900;color:{th.accent_text}"),
            p.t(p.pick(["Search for products"], ["검색어를 입력하세요"]), f"font-size:{fs}px;color:{th.muted};border:2px solid {th.accent};border-radius:20px;padding:6px 16px;width:420px")]
    section = p.t(p.pick(["Today's deals", "Best sellers"], ["오늘의 특가", "베스트 상품"]), f"font-size:{fs + 5}px;font-weight:bold;margin:20px 0 14px")
    cards = []
    n = r.randint(3, 5)
    cw = (p.w - 80 - (n - 1) * 20) // n
    for name in p.picks(W.PRODUCTS_EN, W.PRODUCTS_KO, n):
        pic = G.layer(G.photo(r, cw, 150) if r.random() < 0.5 else "", extra=f"position:relative;height:150px;background:{G.gradient_css(r, light=True)}")
        badge = p.pick(["Free shipping", "Ships today", "Best"], ["무료 배송", "오늘 출발", "베스트"])
        rating = f"{r.uniform(3.5, 5):.1f} ({r.randint(3, 2000):,})"
        # The star is drawn, not written: it is a picture, not text to read.
        star = f'<div style="display:inline-block;width:9px;height:9px;background:#f59e0b;transform:rotate(45deg);margin-right:8px"></div>'
        cards.append(f'<div style="width:{cw}px;border:1px solid {th.border};border-radius:8px;overflow:hidden;background:{th.surface}">{pic}<div style="padding:10px 12px">'
                     f'{p.t(name, f"font-size:{fs}px")}{p.t(p.price(), f"font-size:{fs + 4}px;font-weight:bold;color:#e11d48;margin-top:4px")}'
                     f'{p.t(badge, f"font-size:{fs - 2}px;color:#16a34a;margin-top:4px")}<div style="display:flex;align-items:center;margin-top:2px">{star}{p.t(rating, f"font-size:{fs - 2}px;color:{th.muted}")}</div></div></div>')
    return (f'<div style="position:absolute;inset:0;padding:18px 40px;{fam}"><div style="display:flex;align-items:center;gap:40px">{"".join(head)}</div>{section}'
            f'<div style="display:flex;gap:20px">{"".join(cards)}</div></div>')


def agenda(p):
    r, th = p.rng, p.theme
    fam = p.font(p.sans)
    fs = p.size(12, 16)
    title = p.t(p.date(), f"font-size:{fs + 8}px;font-weight:bold")
    events = []
    n = r.randint(3, 6)
    sub = p.t(p.pick([f"{n} events"], [f"일정 {n}개"]), f"font-size:{fs - 1}px;color:{th.muted};margin:4px 0 20px")
    hours = sorted(r.sample(range(7, 20), n))
    for h in hours:
        hue = r.randrange(360)
        bg, fg = (G.hsl(hue, 60, 22), G.hsl(hue, 70, 80)) if th.dark else (G.hsl(hue, 80, 92), G.hsl(hue, 70, 28))
        tm = f"{h:02d}:{r.choice(['00', '30'])}"
        name = p.pick(["Standup", "Design review", "Lunch with Mina", "Release planning", "1:1 with John", "Dentist"], ["팀 회의", "디자인 검토", "점심 약속", "출시 계획", "치과 예약", "면접"])
        place = p.pick(["Room 4B", "Online", "Cafe"], ["4B 회의실", "온라인", "카페"])
        events.append(f'<div style="display:flex;align-items:flex-start;margin-bottom:14px">{p.t(tm, f"width:80px;font-size:{fs - 1}px;color:{th.muted};padding-top:10px")}'
                      f'<div style="background:{bg};color:{fg};border-left:4px solid {fg};border-radius:6px;padding:8px 14px;width:{r.randint(360, 520)}px">{p.t(name, f"font-size:{fs}px;font-weight:bold")}{p.t(place, f"font-size:{fs - 2}px;margin-top:2px")}</div></div>')
    return f'<div style="position:absolute;left:{r.randint(40, 90)}px;top:{r.randint(30, 60)}px;{fam}">{title}{sub}{"".join(events)}</div>'


def spreadsheet(p):
    r, th = p.rng, p.theme
    fam = p.font(r.choice(["DejaVu Sans", "Nimbus Sans", p.sans]))
    fs = p.size(11, 14)
    cols = p.pick([["Region", "Q1", "Q2", "Q3", "Q4", "Total"], ["Item", "Jan", "Feb", "Mar", "Sum"]], [["지역", "1분기", "2분기", "3분기", "4분기", "합계"], ["항목", "1월", "2월", "3월", "합계"]])
    names = p.pick([["North", "South", "East", "West", "Central", "Online", "Retail", "Export"]], [["서울", "부산", "대구", "인천", "광주", "대전", "울산", "세종"]])
    cell = f"border:1px solid {G.hsl(0, 0, 82 if not th.dark else 30)};padding:3px 8px;font-size:{fs}px;min-width:{r.randint(80, 120)}px"
    letters = "ABCDEFG"[: len(cols)]
    top = [p.t(f"{p.pick(['Sales', 'Budget'], ['매출', '예산'])} 2026.xlsx", f"font-size:{fs + 1}px"),]
    toolbar = p.t(" ".join(p.pick([["Home", "Insert", "Formulas", "Data", "View"]], [["홈", "삽입", "수식", "데이터", "보기"]])), f"font-size:{fs}px;word-spacing:14px")
    fbar = p.t(f"=SUM(B2:{letters[-2]}2)", f"font-size:{fs}px;font-family:'DejaVu Sans Mono'")
    hdr = "<tr><td style='" + cell + f";background:{th.surface2}'></td>" + "".join(f'<td style="{cell};background:{th.surface2};text-align:center">{p.t(c, "", tag="span")}</td>' for c in letters) + "</tr>"
    rows = [f'<tr><td style="{cell};background:{th.surface2}">{p.t("1", "", tag="span")}</td>' + "".join(f'<td style="{cell};font-weight:bold">{p.t(c, "", tag="span")}</td>' for c in cols) + "</tr>"]
    for i, nm in enumerate(names[: r.randint(5, 8)]):
        vals = [r.randint(100, 3000) for _ in cols[1:-1]]
        cells = [nm] + [f"{v:,}" for v in vals] + [f"{sum(vals):,}"]
        rows.append(f'<tr><td style="{cell};background:{th.surface2}">{p.t(str(i + 2), "", tag="span")}</td>' + "".join(f'<td style="{cell};{"text-align:right" if j else ""}">{p.t(c, "", tag="span")}</td>' for j, c in enumerate(cells)) + "</tr>")
    return (f'<div style="position:absolute;inset:0;{fam}"><div style="background:#107c41;color:#fff;padding:8px 16px">{"".join(top)}</div>'
            f'<div style="padding:6px 16px;border-bottom:1px solid {th.border}">{toolbar}</div><div style="padding:4px 16px;border-bottom:1px solid {th.border}">{fbar}</div>'
            f'<table style="border-collapse:collapse;margin:16px">{hdr}{"".join(rows)}</table></div>')


TEMPLATES = {
    "chat": (chat, [(1280, 800), (540, 960), (1440, 900), (500, 860)]),
    "banner": (banner, [(720, 300), (960, 360), (600, 250), (1000, 420), (800, 300)]),
    "hero": (hero, [(1280, 800), (1440, 900)]),
    "terminal": (terminal, [(1280, 800), (1024, 700), (1440, 900)]),
    "ide": (ide, [(1280, 800), (1440, 900), (1920, 1080)]),
    "dashboard": (dashboard, [(1280, 800), (1440, 900), (1920, 1080)]),
    "form": (form, [(1280, 800), (1024, 768), (900, 760)]),
    "table": (table, [(1280, 800), (1200, 720)]),
    "notifications": (notifications, [(1280, 800), (540, 960), (1920, 1080)]),
    "desktop": (desktop, [(1280, 800), (1920, 1080), (1440, 900)]),
    "article": (article, [(1280, 800), (1440, 900)]),
    "mail": (mail, [(1280, 800), (1440, 900)]),
    "snippet": (snippet, [(240, 60), (420, 80), (600, 160), (360, 120), (520, 200), (180, 50)]),
    "settings": (settings, [(1000, 700), (800, 600), (1280, 800)]),
    "shop": (shop, [(1280, 800), (1440, 900)]),
    "agenda": (agenda, [(900, 700), (1280, 800)]),
    "spreadsheet": (spreadsheet, [(1100, 600), (1280, 800)]),
}


def make(rng, name, template, lang):
    fn, sizes = TEMPLATES[template]
    w, h = rng.choice(sizes)
    p = Page(rng, name, lang, w, h)
    inner = min_size(fn(p))
    # The page with its check, and the page as drawn: without the check, with what failed it hidden.
    return page_html(p, w, h, inner, check=True), p.lines, (w, h), lambda hidden: page_html(p, w, h, inner, False, hidden)


def min_size(html_text):
    """Text no smaller than 11 pixels: the smallest screen text the reader is held to."""
    return re.sub(r"font-size:(\d+)px", lambda m: f"font-size:{max(11, int(m.group(1)))}px", html_text)


def page_html(p, w, h, inner, check, hidden=()):
    hide = "".join(f'[data-i="{i}"]{{visibility:hidden}}' for i in hidden)
    script = f"<script>{CHECK_SCRIPT}</script>" if check else ""
    return (f'<!doctype html><html><head><meta charset="utf-8"><style>*{{box-sizing:border-box;margin:0;padding:0}}'
           f'body{{position:relative;width:{w}px;height:{h}px;overflow:hidden;font-family:\'{p.sans}\',{FALLBACK};{p.body_css}}}'
           f'div,span,td,th{{white-space:nowrap}}{hide}</style></head><body>{inner}{script}</body></html>')


# Every text element must be whole and visible: inside the viewport, not clipped by its box and not
# covered by anything else. One that is not is hidden, and left out of the recorded text, so the
# text is exactly what the picture shows.
CHECK_SCRIPT = """
(function(){
  const hidden = [];
  // The page's own size: the viewport may be larger (the check runs in a taller window).
  const W = document.body.clientWidth, H = document.body.clientHeight;
  for (const e of document.querySelectorAll('.t')) {
    const range = document.createRange(); range.selectNodeContents(e);
    const r = range.getBoundingClientRect();
    let why = '';
    if (!(r.width > 0 && r.left >= 1 && r.top >= 1 && r.right <= W - 1 && r.bottom <= H - 1)) why = 'outside';
    if (!why) for (const fx of [0.01, 0.5, 0.99]) for (const fy of [0.3, 0.7]) {
      const hit = document.elementFromPoint(r.left + r.width * fx, r.top + r.height * fy);
      if (!hit || !(hit === e || e.contains(hit))) why = 'covered';
    }
    // Inside the box whose colour it stands on: text running out of a bubble or a button would
    // stand on another ground, unreadable or not there at all.
    if (!why) for (let a = e; a && a !== document.body; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const filled = cs.backgroundImage !== 'none' || !/rgba\(.*, 0\)$|transparent/.test(cs.backgroundColor);
      if (!filled) continue;
      const g = a.getBoundingClientRect();
      if (r.left < g.left - 1 || r.right > g.right + 1 || r.top < g.top - 1 || r.bottom > g.bottom + 1) why = 'off its ground';
      break;
    }
    if (why) hidden.push(e.dataset.i + ':' + why);
  }
  document.title = 'HIDDEN ' + hidden.join(',');
})();
"""
