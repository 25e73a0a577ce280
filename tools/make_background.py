#!/usr/bin/python3
"""Paint the generic menu backdrop: a valley at dusk with a lit village.

The sky where the welcome text goes and the dark hills and field behind the
buttons and the small print are kept calm, so white text reads on them.
Painted at twice the size and scaled down; saved as a fixed-quality JPEG.
"""
import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "game", "system", "images", "bg", "generic_01.jpg")

W, H = 640, 480
K = 2  # painting scale
QUALITY = 90


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def ramp(stops, t):
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            return lerp(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 0)
    return stops[-1][1]


def ridge(x, base, waves):
    return base + sum(a * math.sin(x * f + p) for a, f, p in waves)


def ridge_poly(base, waves, step=4):
    pts = [(x * K, ridge(x, base, waves) * K) for x in range(-8, W + 9, step)]
    return pts + [((W + 8) * K, (H + 8) * K), (-8 * K, (H + 8) * K)]


def pine(d, x, y, h, colour):
    """Dark fir silhouette standing on (x, y), h pixels tall (1x units)."""
    w = h * 0.36
    for i in range(3):
        top = y - h + i * h * 0.26
        bottom = top + h * 0.5
        half = w * (0.55 + 0.22 * i)
        d.polygon([(x * K, top * K), ((x + half) * K, bottom * K), ((x - half) * K, bottom * K)], fill=colour)
    d.rectangle([(x - 0.8) * K, (y - h * 0.12) * K, (x + 0.8) * K, y * K], fill=colour)


def round_tree(d, x, y, h, colour):
    r = h * 0.32
    d.rectangle([(x - 1) * K, (y - h * 0.4) * K, (x + 1) * K, y * K], fill=colour)
    for dx, dy, rr in ((0, -h * 0.62, r), (-r * 0.6, -h * 0.45, r * 0.8), (r * 0.6, -h * 0.47, r * 0.8)):
        d.ellipse([(x + dx - rr) * K, (y + dy - rr) * K, (x + dx + rr) * K, (y + dy + rr) * K], fill=colour)


def house(d, x, y, w, h, wall, roof, light):
    d.rectangle([x * K, (y - h) * K, (x + w) * K, y * K], fill=wall)
    d.polygon([((x - 2) * K, (y - h) * K), ((x + w / 2) * K, (y - h - w * 0.45) * K),
               ((x + w + 2) * K, (y - h) * K)], fill=roof)
    ww = max(2, w // 5)
    for wx in (x + w * 0.22, x + w * 0.62):
        d.rectangle([wx * K, (y - h * 0.7) * K, (wx + ww) * K, (y - h * 0.7 + ww) * K], fill=light)


def main():
    rng = random.Random(4242)
    img = Image.new("RGB", (W * K, H * K))
    d = ImageDraw.Draw(img)

    # sky: deep blue overhead warming to a low glow at the horizon
    sky = [(0.0, (10, 14, 38)), (0.22, (20, 28, 66)), (0.36, (42, 46, 98)),
           (0.43, (96, 74, 118)), (0.48, (196, 120, 100)), (0.52, (236, 170, 108))]
    for y in range(H * K):
        d.line([(0, y), (W * K, y)], fill=ramp(sky, y / (H * K)))

    # soft sun glow low on the right, behind the hills
    glow = Image.new("L", (W * K, H * K), 0)
    gd = ImageDraw.Draw(glow)
    for i in range(40, 0, -1):
        r = i * 9 * K
        gd.ellipse([470 * K - r, 240 * K - r * 0.5, 470 * K + r, 240 * K + r * 0.5], fill=int(120 * (1 - i / 40) ** 1.8))
    img.paste((255, 196, 120), (0, 0), glow)

    # stars, sparse and dim, mostly away from the welcome text
    for _ in range(90):
        x, y = rng.uniform(0, W), rng.uniform(0, 200)
        if 120 < x < 520 and 90 < y < 175:
            continue
        b = rng.uniform(0.35, 1.0) * (1 - y / 260)
        c = lerp((40, 48, 90), (255, 250, 230), b)
        s = 1 if rng.random() < 0.85 else 2
        d.rectangle([x * K, y * K, x * K + s, y * K + s], fill=c)

    # crescent moon
    mx, my, mr = 560, 58, 17
    d.ellipse([(mx - mr) * K, (my - mr) * K, (mx + mr) * K, (my + mr) * K], fill=(248, 240, 206))
    d.ellipse([(mx - mr + 8) * K, (my - mr - 5) * K, (mx + mr + 8) * K, (my + mr - 5) * K],
              fill=ramp(sky, (my - 8) / H))

    # ridges, far to near, each darker and less hazy
    far = [(6, 0.021, 0.4), (4, 0.047, 1.7), (2, 0.11, 0.2)]
    mid = [(10, 0.013, 2.1), (5, 0.036, 0.9), (2, 0.09, 2.8)]
    near = [(12, 0.009, 4.0), (4, 0.028, 1.3)]
    d.polygon(ridge_poly(236, far), fill=(86, 74, 116))
    d.polygon(ridge_poly(254, [(a * 0.8, f * 1.3, p + 1) for a, f, p in far]), fill=(64, 58, 98))
    d.polygon(ridge_poly(282, mid), fill=(42, 46, 76))
    # a row of firs along the middle ridge
    for x in range(4, W, 9):
        if rng.random() < 0.55:
            y = ridge(x, 282, mid) + 2
            pine(d, x, y, rng.uniform(10, 18), (30, 36, 60))
    # the village on the right-hand slope, windows lit
    for i, (hx, hw, hh) in enumerate(((470, 22, 12), (500, 18, 10), (528, 26, 14), (566, 20, 11), (596, 24, 13))):
        base = ridge(hx + hw / 2, 282, mid) + 10
        house(d, hx, base, hw, hh, (40, 38, 58), (58, 36, 50), (255, 204, 112))
    d.polygon(ridge_poly(322, near), fill=(24, 36, 46))
    for x in range(10, W, 23):
        if rng.random() < 0.45:
            y = ridge(x, 322, near) + 3
            round_tree(d, x, y, rng.uniform(16, 28), (16, 26, 34))

    # field in the foreground, darkening toward the bottom
    field_top = 360
    field = Image.new("RGB", (W * K, H * K))
    fd = ImageDraw.Draw(field)
    for y in range((field_top - 12) * K, H * K):
        t = max(0.0, (y / K - field_top) / (H - field_top))
        fd.line([(0, y), (W * K, y)], fill=lerp((28, 46, 46), (10, 18, 22), t))
    edge = [(x * K, ridge(x, field_top, [(6, 0.012, 0.5), (2, 0.05, 1.1)]) * K) for x in range(-8, W + 9, 4)]
    fm = Image.new("L", (W * K, H * K), 0)
    ImageDraw.Draw(fm).polygon(edge + [((W + 8) * K, (H + 8) * K), (-8 * K, (H + 8) * K)], fill=255)
    img.paste(field, (0, 0), fm)

    # a path winding from the bottom up towards the village
    path = []
    for i in range(60):
        t = i / 59
        y = H + 10 - t * (H + 10 - 300)
        x = 300 + 120 * t + 60 * math.sin(t * 3.3 + 0.4) * (1 - t)
        half = 34 * (1 - t) ** 1.4 + 1.5
        path.append((x, y, half))
    left = [((x - h) * K, y * K) for x, y, h in path]
    right = [((x + h) * K, y * K) for x, y, h in reversed(path)]
    d.polygon(left + right, fill=(74, 68, 70))
    inner_l = [((x - h * 0.55) * K, y * K) for x, y, h in path]
    inner_r = [((x + h * 0.55) * K, y * K) for x, y, h in reversed(path)]
    d.polygon(inner_l + inner_r, fill=(90, 80, 78))

    # grass tufts in the field
    for _ in range(500):
        x, y = rng.uniform(0, W), rng.uniform(field_top, H)
        near_path = any(abs(px - x) < ph + 3 and abs(py - y) < 8 for px, py, ph in path)
        if near_path:
            continue
        t = (y - field_top) / (H - field_top)
        h = 2 + 5 * t
        c = lerp((44, 70, 58), (28, 46, 40), t)
        d.line([(x * K, y * K), ((x - 1) * K, (y - h) * K)], fill=c, width=K)
        d.line([(x * K, y * K), ((x + 1.5) * K, (y - h * 0.8) * K)], fill=c, width=K)

    # a big dark oak framing the left edge
    dark = (8, 14, 18)
    d.polygon([(26 * K, 424 * K), (54 * K, 424 * K), (47 * K, 330 * K), (60 * K, 296 * K),
               (52 * K, 294 * K), (41 * K, 318 * K), (30 * K, 290 * K), (24 * K, 294 * K),
               (35 * K, 332 * K)], fill=dark)
    for _ in range(60):
        a = rng.uniform(0, 2 * math.pi)
        dist = rng.uniform(0, 1) ** 0.7
        cx = 36 + math.cos(a) * 52 * dist
        cy = 278 + math.sin(a) * 34 * dist
        r = rng.uniform(10, 18)
        d.ellipse([(cx - r) * K, (cy - r * 0.85) * K, (cx + r) * K, (cy + r * 0.85) * K], fill=dark)

    img = img.resize((W, H), Image.LANCZOS)
    img = img.filter(ImageFilter.GaussianBlur(0.35))

    # gentle vignette
    vig = Image.new("L", (W, H), 0)
    vp = vig.load()
    for y in range(H):
        for x in range(W):
            dx, dy = (x - W / 2) / (W / 2), (y - H / 2) / (H / 2)
            vp[x, y] = int(min(1.0, max(0.0, (dx * dx + dy * dy - 0.55) / 1.3)) * 150)
    img.paste((0, 0, 0), (0, 0), vig)

    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    img.save(OUT, "JPEG", quality=QUALITY, optimize=False, progressive=False, subsampling=0)


if __name__ == "__main__":
    main()
