#!/usr/bin/python3
"""Draw the menu and language buttons (up, hover and down looks).

Everything is painted at 4x and scaled down, then cut with a hard-edged
rounded mask so the magenta outside stays exact (it is the transparent
colour).  The menu button carries no text: the editor draws the caption.
"""
import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "game", "system", "images", "buttons")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

MAGENTA = (255, 0, 255)
S = 4  # supersampling factor

# per state: border, rim light, rim dark, face top, face bottom, trim
STATES = {
    "u": dict(border=(18, 20, 30), light=(128, 148, 190), dark=(28, 34, 56),
              top=(82, 100, 146), bottom=(40, 50, 86), trim=(168, 150, 104), drop=0),
    "h": dict(border=(40, 28, 8), light=(255, 226, 128), dark=(150, 104, 28),
              top=(104, 126, 178), bottom=(54, 68, 114), trim=(250, 210, 96), drop=0),
    "d": dict(border=(12, 12, 20), light=(24, 30, 50), dark=(96, 112, 150),
              top=(34, 42, 72), bottom=(58, 72, 112), trim=(130, 114, 76), drop=1),
}


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def round_mask(w, h, r):
    """1x hard mask of a rounded rectangle: no half-covered pixels."""
    m = Image.new("L", (w, h), 0)
    ImageDraw.Draw(m).rounded_rectangle([0, 0, w - 1, h - 1], radius=r, fill=255)
    return m


def paint_frame(w, h, r, st):
    """Bevelled, gradient-filled rounded plate at S times the size."""
    W, H = w * S, h * S
    img = Image.new("RGB", (W, H), st["border"])
    d = ImageDraw.Draw(img)
    drop = st["drop"] * S
    # rim: light on the upper part, dark on the lower
    d.rounded_rectangle([S, S, W - 1 - S, H - 1 - S], radius=(r - 1) * S, fill=st["dark"])
    d.rounded_rectangle([S, S, W - 1 - S, H - 1 - 2 * S], radius=(r - 1) * S, fill=st["light"])
    # face with a vertical gradient
    face = Image.new("RGB", (W, H))
    fd = ImageDraw.Draw(face)
    for y in range(H):
        t = min(1.0, max(0.0, (y - 3 * S) / max(1, H - 6 * S)))
        fd.line([(0, y), (W, y)], fill=lerp(st["top"], st["bottom"], t))
    fm = Image.new("L", (W, H), 0)
    ImageDraw.Draw(fm).rounded_rectangle([3 * S, 3 * S + drop, W - 1 - 3 * S, H - 1 - 3 * S + drop],
                                         radius=(r - 3) * S, fill=255)
    img.paste(face, (0, 0), fm)
    # soft gloss across the upper half of the face
    gloss = Image.new("RGB", (W, H), (255, 255, 255))
    gm = Image.new("L", (W, H), 0)
    ImageDraw.Draw(gm).rounded_rectangle([4 * S, 4 * S + drop, W - 1 - 4 * S, H // 2 + drop],
                                         radius=(r - 4) * S if r > 4 else 0, fill=28 if st["drop"] == 0 else 10)
    img.paste(gloss, (0, 0), gm)
    return img, d


def finish(img, w, h, r):
    small = img.resize((w, h), Image.LANCZOS)
    out = Image.new("RGB", (w, h), MAGENTA)
    out.paste(small, (0, 0), round_mask(w, h, r))
    return out


def big_button(st):
    w, h, r = 256, 34, 9
    img, d = paint_frame(w, h, r, st)
    drop = st["drop"] * S
    # small diamonds near each end, clear of the centred caption
    cy = h * S // 2 + drop
    for cx in (16 * S, (w - 16) * S):
        k = 4 * S
        d.polygon([(cx, cy - k), (cx + k, cy), (cx, cy + k), (cx - k, cy)], fill=st["border"])
        k = 3 * S
        d.polygon([(cx, cy - k), (cx + k, cy), (cx, cy + k), (cx - k, cy)], fill=st["trim"])
    # thin trim lines leading in from the diamonds
    for x0, x1 in ((22 * S, 32 * S), ((w - 32) * S, (w - 22) * S)):
        d.rectangle([x0, cy - S // 2, x1, cy + S // 2], fill=st["trim"])
    return finish(img, w, h, r)


# simple banded emblems of our own, one per language
def emblem_en(d, x0, y0, x1, y1):
    d.rectangle([x0, y0, x1, y1], fill=(246, 244, 236))
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    t = (y1 - y0) // 5
    d.rectangle([cx - t // 2, y0, cx + t // 2, y1], fill=(200, 30, 44))
    d.rectangle([x0, cy - t // 2, x1, cy + t // 2], fill=(200, 30, 44))


def emblem_sw(d, x0, y0, x1, y1):
    d.rectangle([x0, y0, x1, y1], fill=(20, 92, 170))
    t = (y1 - y0) // 5
    cx = x0 + (x1 - x0) * 5 // 14
    cy = (y0 + y1) // 2
    d.rectangle([cx - t // 2, y0, cx + t // 2, y1], fill=(250, 204, 24))
    d.rectangle([x0, cy - t // 2, x1, cy + t // 2], fill=(250, 204, 24))


def emblem_du(d, x0, y0, x1, y1):
    third = (y1 - y0 + 1) // 3
    d.rectangle([x0, y0, x1, y0 + third], fill=(184, 32, 48))
    d.rectangle([x0, y0 + third, x1, y0 + 2 * third], fill=(246, 244, 236))
    d.rectangle([x0, y0 + 2 * third, x1, y1], fill=(34, 70, 146))


def emblem_sp(d, x0, y0, x1, y1):
    q = (y1 - y0 + 1) // 4
    d.rectangle([x0, y0, x1, y1], fill=(196, 22, 36))
    d.rectangle([x0, y0 + q, x1, y1 - q], fill=(252, 196, 0))


LANGS = [("en", "English", emblem_en), ("sw", "Svenska", emblem_sw),
         ("du", "Nederlands", emblem_du), ("sp", "Español", emblem_sp)]


def lang_button(st, name, emblem):
    w, h, r = 96, 72, 8
    img, d = paint_frame(w, h, r, st)
    drop = st["drop"] * S
    # emblem with a dark frame
    x0, y0, x1, y1 = 18 * S, 9 * S + drop, (w - 18) * S - 1, 47 * S - 1 + drop
    d.rectangle([x0 - S, y0 - S, x1 + S, y1 + S], fill=st["border"])
    emblem(d, x0, y0, x1, y1)
    # a faint shine on the emblem's upper half
    hl = Image.new("RGB", img.size, (255, 255, 255))
    hm = Image.new("L", img.size, 0)
    ImageDraw.Draw(hm).rectangle([x0, y0, x1, (y0 + y1) // 2], fill=34 if st["drop"] == 0 else 12)
    img.paste(hl, (0, 0), hm)
    # the language's own name, centred, cream on a dark shadow
    font = ImageFont.truetype(FONT, 11 * S)
    tw = d.textlength(name, font=font)
    tx = (w * S - tw) / 2
    ty = 50 * S + drop
    ink = (255, 236, 160) if st is STATES["h"] else (250, 246, 232)
    d.text((tx + S, ty + S), name, font=font, fill=(10, 12, 20))
    d.text((tx, ty), name, font=font, fill=ink)
    return finish(img, w, h, r)


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for key, st in STATES.items():
        big_button(st).save(os.path.join(OUT_DIR, "big_01_%s.png" % key))
        for code, name, emblem in LANGS:
            lang_button(st, name, emblem).save(os.path.join(OUT_DIR, "%s_%s.png" % (code, key)))


if __name__ == "__main__":
    main()
