#!/usr/bin/python3
"""Draw the desktop icon: a small patch of map painted from tileset 001,
framed on a plate like the menu buttons, with the editor's lit cursor cell
and a pencil pointing into it.

Writes packaging/icons/48x48.png and packaging/icons/256x256.png (RGBA; the
desktop reads these, not the editor, so they may use alpha), and the 48x48
one again as src/platform/window_icon.xpm, which the editor compiles in and hands
to the library as its window's icon on X.  On Windows the same drawing, at the
sizes Explorer, the taskbar and the title bar ask for, goes into
src/platform/window_icon.ico, which the Windows build links in as a resource.  The tileset is read from game/, so run
make_tileset.py first.
"""
import os

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TILESET = os.path.join(ROOT, "game", "system", "images", "tilesets", "001.png")
OUT_DIR = os.path.join(ROOT, "packaging", "icons")
WINDOW_ICON = os.path.join(ROOT, "src", "platform", "window_icon.xpm")
WINDOWS_ICON = os.path.join(ROOT, "src", "platform", "window_icon.ico")
WINDOWS_ICON_SIZES = (16, 24, 32, 48, 64, 256)
WINDOW_ICON_SIZE = 48  # the size of the library's own window icon
# An XPM mask is all or nothing: the plate's soft rim counts as plate from here.
OPAQUE_FROM = 128
# Two characters a pixel: no quote, backslash or "?" (no trigraphs).
XPM_CHARS = "".join(chr(c) for c in range(35, 127) if chr(c) not in "\\?")

MASKS = ((255, 0, 255), (255, 128, 255))
TW, TH, OVER = 32, 48, 16
S = 4  # supersampling factor for everything but the tiles

# The patch of map, rows top to bottom; tall tiles reach into the row above.
SCENE = [
    [3, 2, 23],
    [13, 4, 21],
    [9, 9, 9],
]
CURSOR_CELL = (1, 1)

BORDER = (18, 20, 30)
LIGHT = (128, 148, 190)
DARK = (28, 34, 56)
FACE_TOP = (82, 100, 146)
FACE_BOTTOM = (40, 50, 86)
TRIM = (168, 150, 104)

PENCIL_BODY = [(196, 92, 20), (244, 160, 40), (255, 206, 92)]  # shade, face, shine
PENCIL_WOOD = (234, 196, 140)
PENCIL_LEAD = (44, 44, 52)
FERRULE = [(110, 114, 126), (196, 200, 210)]
ERASER = (226, 112, 120)
OUTLINE = (16, 16, 24)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def tiles():
    """Tile n as an RGBA image of 32x48, the mask colours transparent."""
    sheet = Image.open(TILESET).convert("RGB")
    out = {}
    for n in {t for row in SCENE for t in row}:
        tile = sheet.crop((TW, TH * n, 2 * TW, TH * n + TH)).convert("RGBA")
        px = tile.load()
        for y in range(TH):
            for x in range(TW):
                if px[x, y][:3] in MASKS:
                    px[x, y] = (0, 0, 0, 0)
        out[n] = tile
    return out


def scene():
    """The cells of SCENE at 1x, drawn as the editor draws them: row by row,
    each tile's overhang over the cell above, cut to the patch."""
    cols, rows = len(SCENE[0]), len(SCENE)
    art = tiles()
    img = Image.new("RGBA", (cols * TW, OVER + rows * TW), (0, 0, 0, 0))
    for r, row in enumerate(SCENE):
        for c, n in enumerate(row):
            img.alpha_composite(art[n], (c * TW, r * TW))
    return img.crop((0, OVER, cols * TW, OVER + rows * TW))


def rounded(draw, box, radius, fill):
    draw.rounded_rectangle([int(v) for v in box], radius=int(radius), fill=fill)


def plate(size):
    """The framed plate at S times the size, transparent outside."""
    W = size * S
    img = Image.new("RGBA", (W, W), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    m = W * 0.03
    r = W * 0.17
    rounded(d, [m, m, W - 1 - m, W - 1 - m], r, BORDER + (255,))
    rim = W * 0.018
    rounded(d, [m + rim, m + rim, W - 1 - m - rim, W - 1 - m - rim], r - rim, DARK + (255,))
    rounded(d, [m + rim, m + rim, W - 1 - m - rim, W - 1 - m - 2 * rim], r - rim, LIGHT + (255,))
    face = Image.new("RGBA", (W, W))
    fd = ImageDraw.Draw(face)
    for y in range(W):
        fd.line([(0, y), (W, y)], fill=lerp(FACE_TOP, FACE_BOTTOM, y / W) + (255,))
    mask = Image.new("L", (W, W), 0)
    inset = m + 2.5 * rim
    rounded(ImageDraw.Draw(mask), [inset, inset, W - 1 - inset, W - 1 - inset], r - 2.5 * rim, 255)
    img.paste(face, (0, 0), mask)
    return img


def pencil(size, tip, length, width):
    """An RGBA layer at S times the size with a pencil lying from the lower
    right towards `tip` (in final pixels), at 45 degrees."""
    W = size * S
    layer = Image.new("RGBA", (W, W), (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    tx, ty = tip[0] * S, tip[1] * S
    L, w = length * S, width * S
    # unit vectors along the pencil (towards its end) and across it
    ax, ay = 0.7071, 0.7071
    nx, ny = -0.7071, 0.7071

    def at(t, s):
        return (tx + ax * t + nx * s, ty + ay * t + ny * s)

    def band(t0, t1, s0, s1, fill):
        d.polygon([at(t0, s0), at(t1, s0), at(t1, s1), at(t0, s1)], fill=fill)

    cone = w * 1.6
    lead = cone * 0.38
    ferrule = w * 0.9
    eraser = w * 0.9
    body_end = L - ferrule - eraser
    o = max(S, w * 0.12)  # outline thickness
    # shadow on the map, then the outline as a fattened pencil
    shadow = Image.new("RGBA", (W, W), (0, 0, 0, 0))
    sd = ImageDraw.Draw(shadow)
    off = w * 0.45
    sd.polygon([(x + off * 0.3, y + off) for x, y in
                [at(0, 0), at(cone, -w / 2), at(L, -w / 2), at(L, w / 2), at(cone, w / 2)]],
               fill=(0, 0, 0, 90))
    layer.alpha_composite(shadow)
    d.polygon([at(-o * 1.2, 0), at(cone, -w / 2 - o), at(L + o, -w / 2 - o), at(L + o, w / 2 + o),
               at(cone, w / 2 + o)], fill=OUTLINE + (255,))
    # body in three lengthwise faces
    band(cone, body_end, -w / 2, -w / 6, PENCIL_BODY[2] + (255,))
    band(cone, body_end, -w / 6, w / 6, PENCIL_BODY[1] + (255,))
    band(cone, body_end, w / 6, w / 2, PENCIL_BODY[0] + (255,))
    # sharpened wood and its lead
    d.polygon([at(0, 0), at(cone, -w / 2), at(cone, w / 2)], fill=PENCIL_WOOD + (255,))
    d.polygon([at(0, 0), at(lead, -w / 2 * lead / cone), at(lead, w / 2 * lead / cone)],
              fill=PENCIL_LEAD + (255,))
    # metal ferrule with two grooves, then the eraser
    band(body_end, body_end + ferrule, -w / 2, 0, FERRULE[1] + (255,))
    band(body_end, body_end + ferrule, 0, w / 2, FERRULE[0] + (255,))
    for g in (0.33, 0.66):
        band(body_end + ferrule * g - o / 2, body_end + ferrule * g + o / 2, -w / 2, w / 2, OUTLINE + (255,))
    band(body_end + ferrule, L, -w / 2, w / 2, ERASER + (255,))
    return layer


def icon(size):
    W = size * S
    img = plate(size)
    # map window: a whole number of pixels per tile pixel where it can be
    cols, rows = len(SCENE[0]), len(SCENE)
    cell = 64 if size >= 256 else round(size * 0.25)
    span = cell * cols
    x0 = (size - span) // 2
    y0 = x0
    d = ImageDraw.Draw(img)
    edge = max(1, size // 64)
    rounded(d, [(x0 - 2 * edge) * S, (y0 - 2 * edge) * S, (x0 + span + 2 * edge) * S - 1,
                (y0 + span + 2 * edge) * S - 1], edge * S, BORDER + (255,))
    rounded(d, [(x0 - edge) * S, (y0 - edge) * S, (x0 + span + edge) * S - 1, (y0 + span + edge) * S - 1],
            0, TRIM + (255,))
    small = img.resize((size, size), Image.LANCZOS)
    patch = scene()
    if cell % TW == 0:
        patch = patch.resize((span, span), Image.NEAREST)
    else:
        patch = patch.resize((span, span), Image.LANCZOS)
    small.alpha_composite(patch, (x0, y0))
    # faint grid between the cells, and the lit cursor cell as the editor shows it
    grid = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    gd = ImageDraw.Draw(grid)
    for i in range(1, cols):
        gd.line([(x0 + i * cell, y0), (x0 + i * cell, y0 + span - 1)], fill=(10, 20, 10, 70))
    for i in range(1, rows):
        gd.line([(x0, y0 + i * cell), (x0 + span - 1, y0 + i * cell)], fill=(10, 20, 10, 70))
    cx, cy = x0 + CURSOR_CELL[0] * cell, y0 + CURSOR_CELL[1] * cell
    gd.rectangle([cx, cy, cx + cell - 1, cy + cell - 1], fill=(255, 255, 255, 90),
                 outline=(255, 255, 255, 230), width=max(1, size // 96))
    small.alpha_composite(grid)
    # the pencil, drawn large and brought down with the rest
    tip = (cx + cell * 0.55, cy + cell * 0.55)
    layer = pencil(size, tip, length=size * 0.56, width=size * 0.115)
    small.alpha_composite(layer.resize((size, size), Image.LANCZOS))
    return small


def xpm_text(img):
    """The RGBA image as XPM source text for C++, see-through pixels as None."""
    w, h = img.size
    px = [p[:3] if p[3] >= OPAQUE_FROM else None for p in img.getdata()]
    colours = sorted({p for p in px if p is not None})
    if len(colours) > len(XPM_CHARS) ** 2:
        raise SystemExit("make_icon: too many colours for two characters a pixel")
    codes = {None: "  "}
    for i, c in enumerate(colours):
        codes[c] = XPM_CHARS[i // len(XPM_CHARS)] + XPM_CHARS[i % len(XPM_CHARS)]
    lines = ['"%d %d %d 2",' % (w, h, len(colours) + 1), '"   c None",']
    lines += ['"%s c #%02X%02X%02X",' % ((codes[c],) + c) for c in colours]
    rows = ['"%s"' % "".join(codes[p] for p in px[y * w:(y + 1) * w]) for y in range(h)]
    lines += [r + "," for r in rows[:-1]] + [rows[-1]]
    return ("/* XPM */\n/* Made by tools/make_icon.py from packaging/icons/48x48.png. */\n"
            "static const char *window_icon_xpm[] = {\n" + "\n".join(lines) + "\n};\n")


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for size in (48, 256):
        img = icon(size)
        img.save(os.path.join(OUT_DIR, "%dx%d.png" % (size, size)))
        if size == WINDOW_ICON_SIZE:
            with open(WINDOW_ICON, "w") as out:
                out.write(xpm_text(img))
    # Each size drawn at that size, not scaled down from the largest.
    largest, *smaller = [icon(size) for size in reversed(WINDOWS_ICON_SIZES)]
    largest.save(WINDOWS_ICON, format="ICO", sizes=[(s, s) for s in WINDOWS_ICON_SIZES],
                 append_images=smaller)


if __name__ == "__main__":
    main()
