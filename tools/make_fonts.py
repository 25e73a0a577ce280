#!/usr/bin/python3
"""Build the two bitmap font sheets the editor draws its text with.

standard.bmp  8x8   from the VGA console font (console-setup-linux), white ink
lat16w.bmp    16x16 from DejaVu Sans Bold (fonts-dejavu-core), cream ink with
                    a dark 1 px outline so it reads on buttons and photos

Sheet layout: 16x16 grid of cells, one per byte (Latin-1).  Above each grid row
is a marker row; a pure blue pixel at offset j over a cell means the glyph is
j pixels wide, no blue pixel means full cell width.  Everything else that is
not ink is the magenta mask colour.
"""
import gzip
import os
import struct

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "game", "system", "images", "fonts")

MAGENTA = (255, 0, 255)
MARKER = (0, 0, 255)

CONSOLE_FONTS = ["/usr/share/consolefonts/Uni2-VGA8.psf.gz",
                 "/usr/share/consolefonts/Lat15-VGA8.psf.gz",
                 "/usr/share/consolefonts/Lat2-VGA8.psf.gz"]
DEJAVU_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

SMALL_INK = (255, 255, 255)
BIG_INK = (255, 250, 235)
BIG_EDGE = (24, 24, 32)
BIG_SIZE = 12          # px; keeps a full menu sentence well inside 640 px


def printable(g):
    return 32 <= g <= 126 or 160 <= g <= 255


def read_psf(path):
    """Return {codepoint: rows} where rows is a list of row bitmasks (MSB left)."""
    data = gzip.open(path).read()
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        width, stride, off = 8, height, 4
        has_table = bool(mode & 6)
        glyphs = [data[off + i * stride: off + (i + 1) * stride] for i in range(count)]
        table = data[off + count * stride:]
        mapping = {}
        if has_table:
            pos, idx = 0, 0
            in_seq = False
            while idx < count and pos + 1 < len(table):
                (u,) = struct.unpack_from("<H", table, pos)
                pos += 2
                if u == 0xFFFF:
                    idx += 1
                    in_seq = False
                elif u == 0xFFFE:
                    in_seq = True
                elif not in_seq:
                    mapping.setdefault(u, idx)
        else:
            mapping = {i: i for i in range(count)}
    elif data[:4] == b"\x72\xb5\x4a\x86":
        _, hsize, flags, count, stride, height, width = struct.unpack_from("<7I", data, 4)
        glyphs = [data[hsize + i * stride: hsize + (i + 1) * stride] for i in range(count)]
        mapping = {}
        rest = data[hsize + count * stride:].decode("utf-8", "replace")
        if flags & 1:
            for idx, entry in enumerate(rest.split("\xff")[:count]):
                for ch in entry.split("\xfe")[0]:
                    mapping.setdefault(ord(ch), idx)
        else:
            mapping = {i: i for i in range(count)}
    else:
        raise SystemExit("not a PSF font: " + path)
    if width != 8:
        raise SystemExit("expected an 8 px wide console font: " + path)
    return {cp: [glyphs[i][r] for r in range(height)] for cp, i in mapping.items()}, height


def new_sheet(w, h):
    return Image.new("RGB", (17 * w, 17 * h + 16), MAGENTA)


def cell_origin(g, w, h):
    c, r = g % 16, g // 16
    return w * (c + 1), h + r * (h + 1) + 1


def put_width(sheet, g, w, h, width):
    if width < w:
        c, r = g % 16, g // 16
        sheet.putpixel((w * (c + 1) + width, h + r * (h + 1)), MARKER)


def make_small():
    w = h = 8
    fonts = [read_psf(p) for p in CONSOLE_FONTS]
    for glyphs, height in fonts:
        if height != 8:
            raise SystemExit("expected 8 px high console fonts")
    sheet = new_sheet(w, h)
    px = sheet.load()
    widths = [0] * 256
    for g in range(256):
        if not printable(g):
            put_width(sheet, g, w, h, 0)
            continue
        rows = None
        for glyphs, _ in fonts:
            if g in glyphs:
                rows = glyphs[g]
                break
        if rows is None:
            raise SystemExit("no console glyph for U+%04X" % g)
        ink = [(x, y) for y in range(8) for x in range(8) if rows[y] & (0x80 >> x)]
        if g in (32, 160) or not ink:
            width = 4
            ink = []
        else:
            # pack glyphs to the left so narrow letters do not float in wide cells
            left = min(x for x, _ in ink)
            ink = [(x - left, y) for x, y in ink]
            width = min(8, max(x for x, _ in ink) + 2)
        x0, y0 = cell_origin(g, w, h)
        for x, y in ink:
            px[x0 + x, y0 + y] = SMALL_INK
        widths[g] = width
        put_width(sheet, g, w, h, width)
    return sheet, widths


def render_big_body(font, ch):
    """Mono (non anti-aliased) body pixels of one char, relative to the baseline."""
    im = Image.new("1", (48, 48), 0)
    d = ImageDraw.Draw(im)
    d.fontmode = "1"
    d.text((8, 32), ch, font=font, fill=1, anchor="ls")
    p = im.load()
    return [(x - 8, y - 32) for y in range(48) for x in range(48) if p[x, y]]


def make_big():
    w = h = 16
    font = ImageFont.truetype(DEJAVU_BOLD, BIG_SIZE)
    # the soft hyphen has no ink in the face; show it as a plain hyphen
    bodies = {g: render_big_body(font, "-" if g == 0xAD else chr(g))
              for g in range(256) if printable(g)}
    # one baseline for the whole sheet: every accent and descender must fit,
    # with the outline under the descenders; only the tallest accented
    # capitals may lose the outline row above their accent
    top = min(y for pts in bodies.values() for _, y in pts)
    bottom = max(y for pts in bodies.values() for _, y in pts) + 1
    if bottom - top + 1 > h:
        raise SystemExit("16 px font too tall: %d rows" % (bottom - top + 1))
    base = h - 1 - bottom
    sheet = new_sheet(w, h)
    px = sheet.load()
    widths = [0] * 256
    for g in range(256):
        if not printable(g):
            put_width(sheet, g, w, h, 0)
            continue
        pts = bodies[g]
        if g in (32, 160) or not pts:
            widths[g] = 6
            put_width(sheet, g, w, h, 6)
            continue
        left = min(x for x, _ in pts)
        # body starts one column in so the outline has room on the left
        body = {(x - left + 1, y + base) for x, y in pts}
        extent = max(x for x, _ in body)
        edge = set()
        for x, y in body:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    q = (x + dx, y + dy)
                    if q not in body:
                        edge.add(q)
        x0, y0 = cell_origin(g, w, h)
        for x, y in body:
            if not (0 <= x < w - 1 and 0 <= y < h):
                raise SystemExit("glyph %d does not fit its cell" % g)
        edge = {(x, y) for x, y in edge if 0 <= y < h}
        for x, y in edge:
            px[x0 + x, y0 + y] = BIG_EDGE
        for x, y in body:
            px[x0 + x, y0 + y] = BIG_INK
        # the right outline column is shared with the next glyph's left one,
        # so neighbouring letters sit one dark pixel apart
        width = min(w, extent + 1)
        widths[g] = width
        put_width(sheet, g, w, h, width)
    return sheet, widths


def text_width(widths, s):
    return sum(widths[b] for b in s.encode("latin-1"))


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    small, sw = make_small()
    big, bw = make_big()
    small.save(os.path.join(OUT_DIR, "standard.bmp"))
    big.save(os.path.join(OUT_DIR, "lat16w.bmp"))
    for s in ["FPS: 59", "English", "Svenska", "Nederlands", "Español"]:
        print("8x8   %4d  %s" % (text_width(sw, s), s))
    for s in ["Welcome to Brindlewick!",
              'You may change this setting later by selecting "Options" from the main menu.',
              "Välkommen till Brindlewick!", "Welkom in Brindlewick!", "¡Bienvenido a Brindlewick!",
              "ÅÄÖ åäö ëïé ñáéíóú ¿¡ ©"]:
        print("16x16 %4d  %s" % (text_width(bw, s), s))


if __name__ == "__main__":
    main()
