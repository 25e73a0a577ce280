#!/usr/bin/python3
"""Draw the mouse pointer: an up-left arrow with its tip on pixel (32, 32),
which is where the editor puts the hot spot.  Magenta is transparent."""
import os

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "game", "system", "images", "mouse", "pointer_01.bmp")

MAGENTA = (255, 0, 255)
TIP = (32, 32)
SHADOW = (84, 80, 100)
SHADOW_OFFSET = (2, 2)

# drawn by hand, tip at the top-left character
ARROW = """
K...........
KK..........
KWK.........
KWWK........
KWWWK.......
KWWWWK......
KWWWWSK.....
KWWWWWSK....
KWWWWWWSK...
KWWWWWWWSK..
KWWWWWWSSSK.
KWWWWWWKKKKK
KWWSKWWSK...
KWSKKSWWK...
KSK..KWWSK..
KK...KSWWK..
K.....KWWSK.
......KSWWK.
.......KKK..
"""

COLOURS = {"K": (10, 10, 16), "W": (255, 255, 255), "S": (196, 206, 224)}


def main():
    rows = [r for r in ARROW.strip("\n").split("\n")]
    img = Image.new("RGB", (64, 64), MAGENTA)
    px = img.load()
    ink = {(x, y): ch for y, r in enumerate(rows) for x, ch in enumerate(r) if ch != "."}
    # hard-edged shadow first so the arrow covers it
    for x, y in ink:
        px[TIP[0] + x + SHADOW_OFFSET[0], TIP[1] + y + SHADOW_OFFSET[1]] = SHADOW
    for (x, y), ch in ink.items():
        px[TIP[0] + x, TIP[1] + y] = COLOURS[ch]
    if px[TIP] != COLOURS["K"]:
        raise SystemExit("arrow tip is not on the hot spot")
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    img.save(OUT)


if __name__ == "__main__":
    main()
