#!/usr/bin/python3
"""Draw the mouse pointer: an up-left arrow with its tip on pixel (32, 32),
which is where the editor puts the hot spot.  Magenta is transparent."""
import os

from PIL import Image, ImageDraw

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "game", "system", "images", "mouse", "pointer_01.bmp")

MAGENTA = (255, 0, 255)
FILL = (255, 255, 255)
SHADE = (214, 222, 236)     # cool tint on the right half so the arrow has some body
OUTLINE = (0, 0, 0)
SHADOW = (52, 48, 64)
TIP = (32, 32)

# arrow outline relative to the tip, clockwise: left edge, notch, tail, shoulder
ARROW = [(0, 0), (0, 16), (4, 12), (7, 18), (9, 17), (7, 11), (11, 11)]


def shape(dx, dy):
    return [(TIP[0] + x + dx, TIP[1] + y + dy) for x, y in ARROW]


def main():
    img = Image.new("RGB", (64, 64), MAGENTA)
    d = ImageDraw.Draw(img)
    # hard-edged drop shadow one pixel down-right
    d.polygon(shape(1, 2), fill=SHADOW)
    d.polygon(shape(0, 0), fill=FILL)
    # tint the right half of the blade, then ink the outline over both
    d.polygon([(TIP[0] + 5, TIP[1] + 6), (TIP[0] + 10, TIP[1] + 11),
               (TIP[0] + 7, TIP[1] + 11), (TIP[0] + 8, TIP[1] + 14),
               (TIP[0] + 5, TIP[1] + 11)], fill=SHADE)
    d.polygon(shape(0, 0), outline=OUTLINE)
    if img.getpixel(TIP) != OUTLINE:
        raise SystemExit("arrow tip is not on the hot spot")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    img.save(OUT)


if __name__ == "__main__":
    main()
