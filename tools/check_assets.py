#!/usr/bin/python3
"""Quick sanity check of the generated assets against what the editor
expects when it loads them.  Exits non-zero with a message on the first
problem; prints a few measurements otherwise."""
import os
import re
import sys

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SYS = os.path.join(ROOT, "game", "system")
MAGENTA, LIGHT_MAGENTA, BLUE = (255, 0, 255), (255, 128, 255), (0, 0, 255)
KEYS = ["prop_ed", "save", "restore", "faction_ed", "prep_ed", "help", "quit", "continue"]


def fail(msg):
    sys.exit("check_assets: " + msg)


def image(rel, mode="RGB", size=None):
    im = Image.open(os.path.join(SYS, rel))
    if im.mode != mode:
        fail("%s is %s, want %s" % (rel, im.mode, mode))
    if size and im.size != size:
        fail("%s is %dx%d, want %dx%d" % ((rel,) + im.size + size))
    return im


def font(rel, w, h, edge=None):
    im = image(rel, size=(17 * w, 17 * h + 16))
    px = im.load()
    widths = []
    for g in range(256):
        c, r = g % 16, g // 16
        x0, my = w * (c + 1), h + r * (h + 1)
        width = next((j for j in range(w) if px[x0 + j, my] == BLUE), w)
        ink = [(x, y) for y in range(h) for x in range(w)
               if px[x0 + x, my + 1 + y] not in (MAGENTA, LIGHT_MAGENTA)]
        if any(px[x0 + x, my + 1 + y] == BLUE for x, y in ink):
            fail("%s: marker blue inside glyph %d" % (rel, g))
        # the pen moves on by the width, so ink past it would be overdrawn
        for x, y in ink:
            c = px[x0 + x, my + 1 + y]
            if x >= width + (1 if c == edge else 0):
                fail("%s: glyph %d has ink past its width" % (rel, g))
        printable = 32 < g < 127 or 160 < g <= 255
        if printable and g != 173 and not ink:
            fail("%s: glyph %d is empty" % (rel, g))
        widths.append(width)
    return widths


def measure(widths, s):
    return sum(widths[b] for b in s.encode("latin-1"))


def main():
    small = font("images/fonts/standard.bmp", 8, 8)
    big = font("images/fonts/lat16w.bmp", 16, 16, edge=(24, 24, 32))
    sentence = 'You may change this setting later by selecting "Options" from the main menu.'
    if measure(big, sentence) > 620:
        fail("long welcome sentence does not fit the screen")
    print("8x8  'FPS: 59' = %d px" % measure(small, "FPS: 59"))
    print("16px 'Welcome to Brindlewick!' = %d px" % measure(big, "Welcome to Brindlewick!"))
    print("16px long sentence = %d px" % measure(big, sentence))

    tiles = image("images/tilesets/001.png", size=(64, 48 * 26))
    tp = tiles.load()
    for n in range(1, 26):
        solid = sum(1 for y in range(48 * n + 16, 48 * n + 48) for x in range(32, 64)
                    if tp[x, y] not in (MAGENTA, LIGHT_MAGENTA))
        if solid < 64:
            fail("tile %d is nearly empty" % n)

    ptr = image("images/mouse/pointer_01.bmp", size=(64, 64))
    if ptr.getpixel((32, 32)) == MAGENTA or ptr.getpixel((31, 31)) != MAGENTA:
        fail("pointer tip is not at (32, 32)")

    for state in "uhd":
        image("images/buttons/big_01_%s.png" % state, size=(256, 34))
        for lang in ("en", "sw", "du", "sp"):
            b = image("images/buttons/%s_%s.png" % (lang, state))
            if b.width > 100:
                fail("language button %s too wide" % lang)
    image("images/bg/generic_01.jpg", size=(640, 480))

    for lang in ("EN", "SW", "DU", "SP"):
        raw = open(os.path.join(SYS, "text", lang, "map_editor.txt"), "rb").read()
        text = raw.decode("latin-1")
        if not text.startswith("#"):
            fail("%s captions should open with a comment" % lang)
        found = dict(re.findall(r"^\[(\w+)\] *([^^\n]*)\^", text, re.M))
        if sorted(found) != sorted(KEYS):
            fail("%s captions have keys %s" % (lang, sorted(found)))
        for k, v in found.items():
            if measure(big, v) >= 240:
                fail("%s caption %s too wide" % (lang, k))
    # the desktop's icons: the size in the name, see-through round the plate
    for size in (48, 256):
        rel = "packaging/icons/%dx%d.png" % (size, size)
        icon = Image.open(os.path.join(ROOT, rel))
        if icon.mode != "RGBA" or icon.size != (size, size):
            fail("%s is %s %dx%d, want RGBA %dx%d" % ((rel, icon.mode) + icon.size + (size, size)))
        if icon.getpixel((0, 0))[3] != 0:
            fail("%s has an opaque corner" % rel)
    window_icon()
    print("assets ok")


def window_icon():
    """The window icon compiled into the editor is the 48x48 desktop icon,
    its soft rim cut at half opacity."""
    text = open(os.path.join(ROOT, "src", "platform", "window_icon.xpm")).read()
    strings = re.findall(r'"([^"]*)"', text)
    w, h, count, cpp = map(int, strings[0].split())
    colours = {}
    for line in strings[1:1 + count]:
        code, value = line[:cpp], line[cpp:].split()[1]  # "<code> c <value>"
        colours[code] = None if value == "None" else tuple(bytes.fromhex(value[1:]))
    rows = strings[1 + count:]
    png = Image.open(os.path.join(ROOT, "packaging", "icons", "48x48.png"))
    if (w, h) != png.size or len(rows) != h or any(len(r) != w * cpp for r in rows):
        fail("src/platform/window_icon.xpm is not a %dx%d picture" % png.size)
    for y, row in enumerate(rows):
        for x in range(w):
            r, g, b, a = png.getpixel((x, y))
            want = (r, g, b) if a >= 128 else None
            if colours.get(row[x * cpp:(x + 1) * cpp], "missing") != want:
                fail("src/platform/window_icon.xpm differs from the 48x48 icon at (%d, %d); "
                     "run tools/make_icon.py" % (x, y))


if __name__ == "__main__":
    main()
