#!/usr/bin/python3
"""Paint tileset 001: 25 tiles of 32x48, one above the other at x 32..63.

Each tile stands on a 32x32 map cell (its bottom 32 rows); the top 16 rows
hang over the cell above, so tall things (trees, walls, posts) reach up into
them while ground tiles leave them transparent.  Pure magenta and light
magenta are both transparent.  Textures come from fixed-seed generators, one
per tile, so changing one tile does not reshuffle the others.

Also writes /tmp/brindlewick_tiles_preview.png: a small scene for eyeballing
how the overhangs sit on neighbouring tiles.
"""
import math
import os
import random
import sys

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "game", "system", "images", "tilesets", "001.png")
PREVIEW = "/tmp/brindlewick_tiles_preview.png"

MAGENTA = (255, 0, 255)
LIGHT_MAGENTA = (255, 128, 255)
TW, TH, OVER = 32, 48, 16
COUNT = 25

# shade ramps, darkest (outline) first
GRASS = [(38, 70, 40), (56, 102, 48), (74, 132, 56), (94, 156, 64), (126, 186, 82)]
LEAF = [(20, 54, 40), (32, 84, 50), (48, 114, 58), (74, 148, 66), (118, 184, 86)]
PINE = [(14, 44, 42), (22, 68, 56), (34, 94, 66), (54, 122, 76), (86, 152, 90)]
BARK = [(50, 32, 26), (82, 54, 36), (112, 78, 48), (144, 104, 64)]
DIRT = [(88, 62, 42), (120, 86, 56), (146, 110, 72), (170, 134, 90), (192, 160, 112)]
STONE = [(48, 50, 62), (84, 86, 100), (116, 118, 130), (150, 152, 162), (188, 188, 196)]
SAND = [(170, 142, 94), (202, 176, 118), (224, 202, 144), (240, 224, 178)]
WATER = [(28, 58, 116), (38, 84, 156), (52, 110, 182), (92, 152, 210), (168, 212, 240)]
SHALLOW = [(44, 104, 132), (62, 138, 158), (84, 166, 176), (140, 204, 206), (206, 236, 232)]
WOOD = [(66, 40, 24), (104, 66, 38), (138, 94, 54), (172, 126, 76), (202, 160, 102)]
ROOF = [(74, 28, 30), (118, 42, 40), (158, 62, 48), (192, 92, 64), (216, 128, 88)]
PLASTER = [(150, 136, 116), (196, 184, 158), (226, 216, 190), (242, 236, 214)]
IRON = [(28, 28, 36), (56, 58, 70), (92, 96, 110)]
GLASS = [(40, 58, 84), (74, 110, 150), (150, 196, 226)]
LAMP = [(255, 214, 96), (255, 242, 178)]
FLOWER = [(220, 64, 64), (246, 210, 70), (242, 240, 232), (164, 112, 206)]


class Tile:
    def __init__(self, n, ground=True):
        self.img = Image.new("RGB", (TW, TH), MAGENTA)
        self.px = self.img.load()
        self.rng = random.Random(1000 + n)
        if ground:
            # light magenta over the overhang marks it as "nothing here"
            for y in range(OVER):
                for x in range(TW):
                    self.px[x, y] = LIGHT_MAGENTA

    def get(self, x, y):
        return self.px[x, y]

    def put(self, x, y, c):
        if 0 <= x < TW and 0 <= y < TH:
            self.px[x, y] = c

    def wput(self, x, y, c):
        """Put inside the ground cell, wrapping so the texture tiles."""
        self.px[x % TW, OVER + (y - OVER) % 32] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def ground(self, colour):
        self.rect(0, OVER, TW - 1, TH - 1, colour)


def sprinkle(t, ramp, base, amount, rng=None):
    rng = rng or t.rng
    t.ground(ramp[base])
    for _ in range(amount):
        x, y = rng.randrange(TW), OVER + rng.randrange(32)
        t.wput(x, y, ramp[base + rng.choice((-1, 1))])


def grass_base(t, blades=70):
    sprinkle(t, GRASS, 2, 120)
    # short upright blades: dark root, light tip
    for _ in range(blades):
        x, y = t.rng.randrange(TW), OVER + t.rng.randrange(32)
        t.wput(x, y, GRASS[1])
        t.wput(x, y - 1, GRASS[3])
        if t.rng.random() < 0.3:
            t.wput(x, y - 2, GRASS[4])


def shade_mask(t, mask, ramp, light=(-0.6, -0.8), outline=True, noise=0.0, rng=None,
               centre=None):
    """Fill a pixel set with a ramp lit from the upper left, outlined in the
    darkest shade.  Shading follows the vector from the mask's centre."""
    rng = rng or t.rng
    if not mask:
        return
    xs = [p[0] for p in mask]
    ys = [p[1] for p in mask]
    cx, cy = centre or ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
    rx = max(1.0, (max(xs) - min(xs)) / 2)
    ry = max(1.0, (max(ys) - min(ys)) / 2)
    inner = ramp[1:] if outline else ramp
    for x, y in mask:
        edge = outline and any((x + dx, y + dy) not in mask for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        if edge:
            t.put(x, y, ramp[0])
            continue
        nx, ny = (x - cx) / rx, (y - cy) / ry
        lit = -(nx * light[0] + ny * light[1])  # -1 (dark) .. 1 (lit)
        lit += rng.uniform(-noise, noise)
        k = int((lit + 1) / 2 * len(inner))
        t.put(x, y, inner[max(0, min(len(inner) - 1, k))])


def disc(cx, cy, rx, ry=None):
    ry = rx if ry is None else ry
    out = set()
    for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
        for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
            if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                out.add((x, y))
    return out


def ground_shadow(t, cx, cy, rx, ry):
    """Darken grass under an object."""
    darker = {GRASS[i]: GRASS[max(0, i - 1)] for i in range(len(GRASS))}
    for x, y in disc(cx, cy, rx, ry):
        if 0 <= x < TW and OVER <= y < TH:
            c = t.get(x, y)
            t.put(x, y, darker.get(c, c))


# ---------------------------------------------------------------- ground

def t_grass(t):
    grass_base(t)


def t_grass_tufts(t):
    grass_base(t, blades=40)
    for _ in range(6):
        x, y = t.rng.randrange(TW), OVER + 3 + t.rng.randrange(28)
        for dx, dy, c in ((0, 0, 0), (-1, -1, 1), (1, -1, 1), (0, -1, 3), (-2, -2, 3),
                          (2, -2, 3), (0, -2, 4), (-1, 0, 0), (1, 0, 0)):
            t.wput(x + dx, y + dy, GRASS[c])
    for _ in range(3):
        x, y = t.rng.randrange(TW), OVER + t.rng.randrange(32)
        t.wput(x, y, STONE[3])
        t.wput(x + 1, y, STONE[2])
        t.wput(x, y + 1, STONE[1])
        t.wput(x + 1, y + 1, STONE[1])


def t_flowers(t):
    grass_base(t, blades=50)
    spots = []
    while len(spots) < 9:
        x, y = t.rng.randrange(TW), OVER + t.rng.randrange(32)
        if all(min(abs(x - a), 32 - abs(x - a)) + min(abs(y - b), 32 - abs(y - b)) > 6 for a, b in spots):
            spots.append((x, y))
    for i, (x, y) in enumerate(spots):
        petal = FLOWER[i % len(FLOWER)]
        t.wput(x, y + 2, GRASS[1])
        t.wput(x, y + 1, GRASS[1])
        for dx, dy in ((0, -1), (-1, 0), (1, 0), (0, 1)):
            t.wput(x + dx, y + dy, petal)
        t.wput(x, y, FLOWER[1] if petal != FLOWER[1] else (200, 110, 40))


def t_dirt(t):
    sprinkle(t, DIRT, 2, 160)
    for _ in range(7):
        x, y = t.rng.randrange(TW), OVER + t.rng.randrange(32)
        t.wput(x, y, DIRT[4])
        t.wput(x + 1, y, DIRT[3])
        t.wput(x, y + 1, DIRT[0])
        t.wput(x + 1, y + 1, DIRT[1])
    # faint wheel ruts
    for x in range(TW):
        for ry in (22, 38):
            if t.rng.random() < 0.7:
                t.wput(x, ry + (1 if x % 11 < 5 else 0), DIRT[1])


def stones(t, rows, ramp, mortar, rng, jitter=True):
    """Lay rounded stones in staggered rows; rows = list of (height, widths)."""
    y = OVER
    for i, (h, widths) in enumerate(rows):
        x = (i % 2) * (widths[0] // 2)
        for w in widths:
            shift = rng.randrange(len(ramp) - 3) if jitter else 0
            sub = ramp[shift: shift + 4] if jitter else ramp
            mask = set()
            for yy in range(y + 1, y + h):
                for xx in range(x + 1, x + w):
                    corner = (xx in (x + 1, x + w - 1)) and (yy in (y + 1, y + h - 1))
                    if not corner:
                        mask.add((xx, yy))
            for yy in range(y, y + h):
                for xx in range(x, x + w + 1):
                    t.wput(xx, yy, mortar)
            # draw into a scratch set then wrap into the tile
            scratch = Tile(0, ground=False)
            shade_mask(scratch, {(a - x + 4, b - y + 4) for a, b in mask}, sub, rng=rng, noise=0.25)
            for a, b in mask:
                t.wput(a, b, scratch.get(a - x + 4, b - y + 4))
            x += w
        y += h


def t_cobbles(t):
    rows = [(8, [9, 7, 8, 8]), (8, [8, 8, 9, 7]), (8, [7, 9, 8, 8]), (8, [8, 7, 8, 9])]
    stones(t, rows, STONE, STONE[0], t.rng)


def t_sand(t):
    sprinkle(t, SAND, 2, 150)
    for _ in range(5):
        x, y = t.rng.randrange(TW), OVER + t.rng.randrange(32)
        for dx in range(7):
            t.wput(x + dx, y + (1 if 2 <= dx <= 4 else 0), SAND[1])
            t.wput(x + dx, y - 1 + (1 if 2 <= dx <= 4 else 0), SAND[3])
    for _ in range(2):
        x, y = t.rng.randrange(TW), OVER + t.rng.randrange(32)
        t.wput(x, y, (236, 214, 206))
        t.wput(x + 1, y, (212, 170, 160))


def waves(t, ramp, count, rng):
    for _ in range(count):
        x, y = rng.randrange(TW), OVER + rng.randrange(32)
        for dx in range(5):
            t.wput(x + dx, y + (0 if dx in (0, 4) else 1), ramp[3])
        t.wput(x + 2, y + 2, ramp[1])
    for _ in range(6):
        t.wput(rng.randrange(TW), OVER + rng.randrange(32), ramp[4])


def t_water(t):
    sprinkle(t, WATER, 2, 60)
    waves(t, WATER, 9, t.rng)


def t_shallow(t):
    sprinkle(t, SHALLOW, 2, 80)
    # sand showing through
    for _ in range(30):
        t.wput(t.rng.randrange(TW), OVER + t.rng.randrange(32), (150, 190, 170))
    waves(t, SHALLOW, 7, t.rng)


def t_shore(t):
    """Grass bank along the top, water below: the north edge of a lake."""
    t_water(t)
    for x in range(TW):
        bank = 7 + (1 if x % 9 in (3, 4, 5) else 0) + (1 if x % 13 == 6 else 0)
        for y in range(OVER, OVER + bank):
            t.put(x, y, GRASS[2] if t.rng.random() > 0.25 else GRASS[3 if y < OVER + 4 else 1])
        t.put(x, OVER + bank, DIRT[1])
        t.put(x, OVER + bank + 1, DIRT[0])
        t.put(x, OVER + bank + 2, SHALLOW[2])
        t.put(x, OVER + bank + 3, SHALLOW[4] if (x // 2) % 3 else SHALLOW[3])
        t.put(x, OVER + bank + 4, SHALLOW[3] if x % 5 else WATER[3])
    for x in range(0, TW, 5):
        t.put(x, OVER + 2, GRASS[4])
        t.put(x, OVER + 3, GRASS[1])


def t_flagstones(t):
    rng = t.rng
    rows = [(11, [16, 16]), (10, [12, 20]), (11, [18, 14])]
    stones(t, rows, [(60, 58, 66), (104, 100, 104), (132, 128, 128), (156, 152, 148),
                     (176, 172, 164), (196, 190, 180)], (52, 50, 58), rng)
    for _ in range(3):  # hairline cracks
        x, y = rng.randrange(TW), OVER + rng.randrange(32)
        for i in range(4):
            t.wput(x + i, y + (i % 2), (84, 80, 86))


def t_planks(t):
    rng = t.rng
    for row in range(4):
        y0 = OVER + row * 8
        joint = (row * 13 + 5) % 32
        shade = WOOD[2] if row % 2 == 0 else WOOD[3]
        for y in range(y0, y0 + 8):
            for x in range(TW):
                c = shade
                if y == y0:
                    c = WOOD[4]
                elif y == y0 + 7:
                    c = WOOD[0]
                elif y == y0 + 6:
                    c = WOOD[1]
                elif rng.random() < 0.12:
                    c = WOOD[1] if shade == WOOD[2] else WOOD[2]
                t.put(x, y, c)
        # grain lines
        for _ in range(2):
            gy = y0 + 2 + rng.randrange(3)
            gx = rng.randrange(TW)
            for i in range(8):
                t.wput(gx + i, gy, WOOD[1] if shade == WOOD[2] else WOOD[2])
        for y in range(y0, y0 + 8):
            t.wput(joint, y, WOOD[0])
        for nx in (joint + 2, joint - 2):
            t.wput(nx, y0 + 3, IRON[1])
            t.wput(nx, y0 + 2, IRON[2])


# ---------------------------------------------------------------- tall

def t_bush(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 41, 12, 4)
    rng = t.rng
    blobs = [(10, 33, 7), (22, 33, 7), (16, 28, 8), (12, 25, 5), (21, 25, 5)]
    mask = set()
    for cx, cy, r in blobs:
        mask |= disc(cx, cy, r)
    shade_mask(t, mask, LEAF, centre=(15, 28), noise=0.35, rng=rng)
    for cx, cy, r in blobs:  # leaf clumps
        for x, y in disc(cx - 1, cy - 2, r * 0.45):
            if (x, y) in mask and rng.random() < 0.6:
                t.put(x, y, LEAF[4] if rng.random() < 0.4 else LEAF[3])
    for x, y in ((11, 27), (20, 31), (15, 35), (24, 27)):  # berries
        t.put(x, y, FLOWER[0])
        t.put(x + 1, y, (150, 30, 40))


def crown(t, blobs, ramp, rng, centre):
    mask = set()
    for cx, cy, r in blobs:
        mask |= disc(cx, cy, r)
    shade_mask(t, mask, ramp, centre=centre, noise=0.3, rng=rng)
    for cx, cy, r in blobs:
        for x, y in disc(cx - r * 0.25, cy - r * 0.3, r * 0.55):
            if (x, y) in mask and rng.random() < 0.55:
                near_edge = any((x + dx, y + dy) not in mask for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                if not near_edge:
                    t.put(x, y, ramp[4] if rng.random() < 0.35 else ramp[3])
        # a dark crease under each clump
        for x, y in disc(cx, cy + r * 0.7, r * 0.6, r * 0.25):
            if (x, y) in mask and rng.random() < 0.7:
                t.put(x, y, ramp[1])
    return mask


def trunk(t, x0, x1, y0, y1):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            c = BARK[2]
            if x == x0 or x == x1:
                c = BARK[0]
            elif x == x0 + 1:
                c = BARK[3]
            elif x == x1 - 1:
                c = BARK[1]
            t.put(x, y, c)
    t.put(x0 - 1, y1, BARK[0])
    t.put(x1 + 1, y1, BARK[0])


def t_tree(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 43, 11, 4)
    trunk(t, 13, 18, 24, 44)
    blobs = [(16, 12, 10), (8, 19, 7), (24, 19, 7), (11, 8, 6), (21, 8, 6), (16, 24, 7), (16, 5, 5)]
    crown(t, blobs, LEAF, t.rng, centre=(16, 14))


def t_pine(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 44, 9, 3)
    trunk(t, 14, 17, 38, 45)
    rng = t.rng
    mask = set()
    tiers = [(2, 10, 5), (9, 21, 8), (17, 32, 11), (26, 41, 13)]
    for top, bottom, half in tiers:
        for y in range(top, bottom):
            w = half * (y - top + 1) / (bottom - top)
            for x in range(TW):
                if abs(x + 0.5 - 16) <= w + 0.5:
                    mask.add((x, y))
    shade_mask(t, mask, PINE, centre=(16, 22), noise=0.25, rng=rng, light=(-0.9, -0.2))
    for top, bottom, half in tiers:  # drooping tier edge
        for x in range(16 - half, 16 + half + 1):
            if (x, bottom - 1) in mask:
                t.put(x, bottom - 1, PINE[0])
                if (x, bottom - 2) in mask and x % 3 == 0:
                    t.put(x, bottom - 2, PINE[1])
        for i in range(half - 2):
            if (16 - i, bottom - 3 - i // 2) in mask:
                t.put(16 - i, bottom - 3 - i // 2, PINE[4])
    t.put(16, 2, PINE[0])


def t_boulder(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 42, 13, 4)
    mask = disc(16, 32, 13, 10) | disc(11, 27, 8, 7) | disc(21, 25, 7, 6)
    mask = {(x, y) for x, y in mask if y <= 41}
    shade_mask(t, mask, STONE, centre=(16, 28), noise=0.2)
    for x, y in ((12, 30), (13, 31), (14, 31), (15, 32), (20, 34), (21, 35)):  # crack
        t.put(x, y, STONE[1])
    for x, y in ((9, 24), (10, 23), (11, 23), (20, 21), (21, 21)):
        t.put(x, y, STONE[4])
    for x in range(5, 28, 6):  # moss at the foot
        t.put(x, 41, GRASS[3])
        t.put(x + 1, 41, GRASS[2])


def t_wall(t):
    rng = t.rng
    top = 6
    # cap stones on top of the wall, seen from above
    for y in range(top, top + 8):
        for x in range(TW):
            c = STONE[3] if y < top + 6 else STONE[1]
            if y == top:
                c = STONE[4]
            if rng.random() < 0.15 and top < y < top + 6:
                c = STONE[2]
            t.put(x, y, c)
    for x in range(0, TW, 8):
        for y in range(top + 1, top + 6):
            t.put(x, y, STONE[2])
    t.rect(0, top + 6, TW - 1, top + 7, STONE[0])
    # brick face
    y = top + 8
    row = 0
    while y < TH:
        h = min(7, TH - y)
        off = 0 if row % 2 == 0 else 5
        for yy in range(y, y + h):
            for x in range(TW):
                local = (x + off) % 10
                c = STONE[2]
                if yy == y + h - 1 or local == 0:
                    c = STONE[0]
                elif yy == y or local == 1:
                    c = STONE[3]
                elif local == 9 or yy == y + h - 2:
                    c = STONE[1]
                elif rng.random() < 0.12:
                    c = STONE[1] if rng.random() < 0.5 else STONE[3]
                t.put(x, yy, c)
        y += h
        row += 1
    # weeds at the foot
    for x in (3, 4, 17, 26, 27):
        t.put(x, 47, GRASS[3])
        t.put(x, 46, GRASS[2] if x % 2 else GRASS[4])


def t_fence(t):
    grass_base(t, blades=50)
    for x in range(TW):
        t.put(x, 42, GRASS[1])
    for post in (4, 20):
        for y in range(14, 43):
            for dx in range(4):
                c = WOOD[1]
                if dx == 0:
                    c = WOOD[0]
                elif dx == 1:
                    c = WOOD[3]
                elif dx == 3:
                    c = WOOD[0]
                t.put(post + dx, y, c)
        t.put(post + 1, 13, WOOD[0])
        t.put(post + 2, 13, WOOD[0])
        t.put(post + 1, 14, WOOD[4])
        t.put(post + 2, 14, WOOD[2])
    for ry in (19, 31):  # rails run edge to edge so fences join up
        for x in range(TW):
            if (4 <= x <= 7) or (20 <= x <= 23):
                continue
            t.put(x, ry, WOOD[0])
            t.put(x, ry + 1, WOOD[4])
            t.put(x, ry + 2, WOOD[3] if x % 7 else WOOD[2])
            t.put(x, ry + 3, WOOD[2])
            t.put(x, ry + 4, WOOD[0])


def t_signpost(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 44, 5, 2)
    for y in range(16, 45):
        t.put(14, y, WOOD[0])
        t.put(15, y, WOOD[3])
        t.put(16, y, WOOD[1])
        t.put(17, y, WOOD[0])
    # board pointing right
    board = set()
    for y in range(10, 22):
        for x in range(4, 26):
            board.add((x, y))
    for y in range(10, 22):
        for i in range(6):
            if abs(y - 15.5) <= 6 - i:
                board.add((26 + i, y))
    for x, y in board:
        edge = any((x + dx, y + dy) not in board for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        c = WOOD[0] if edge else (WOOD[4] if y < 12 else WOOD[3])
        t.put(x, y, c)
    for x in range(6, 27):
        if x % 4 != 3:
            t.put(x, 14, WOOD[1])
        if x % 5 != 2 and x < 24:
            t.put(x, 17, WOOD[1])
    for x, y in ((6, 12), (6, 19)):
        t.put(x, y, IRON[1])


def t_lamp(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 44, 5, 2)
    # glow on the grass
    for x, y in disc(16, 43, 9, 3):
        if (x + y) % 2 == 0 and 0 <= x < TW:
            c = t.get(x, y)
            if c in GRASS:
                t.put(x, y, (150, 190, 86))
    for y in range(12, 45):
        t.put(15, y, IRON[0])
        t.put(16, y, IRON[2] if y % 6 else IRON[1])
        t.put(17, y, IRON[0])
    t.rect(13, 42, 19, 44, IRON[0])
    t.rect(14, 42, 18, 42, IRON[2])
    # lantern
    t.rect(11, 3, 21, 14, IRON[0])
    t.rect(12, 5, 20, 12, LAMP[0])
    t.rect(14, 6, 18, 10, LAMP[1])
    for y in range(5, 13):
        t.put(16, y, IRON[1])
    t.rect(12, 1, 20, 2, IRON[1])
    t.rect(14, 0, 18, 0, IRON[0])
    t.rect(12, 3, 20, 3, IRON[2])


def t_crate(t):
    grass_base(t, blades=50)
    ground_shadow(t, 18, 43, 14, 3)
    x0, x1, y0, y1 = 4, 27, 16, 42
    # lid seen from above
    t.rect(x0, y0, x1, y0 + 5, WOOD[4])
    t.rect(x0, y0 + 5, x1, y0 + 5, WOOD[1])
    for x in range(x0 + 1, x1, 6):
        for y in range(y0 + 1, y0 + 5):
            t.put(x, y, WOOD[3])
    # front
    t.rect(x0, y0 + 6, x1, y1, WOOD[2])
    for y in range(y0 + 6, y1 + 1, 5):
        t.rect(x0, y, x1, y, WOOD[1])
    for x in range(x0, x1 + 1):
        t.put(x, y0 + 6, WOOD[3])
    # cross brace and corner posts
    for i in range(y1 - y0 - 7):
        x = x0 + 2 + i * (x1 - x0 - 4) // (y1 - y0 - 8)
        t.put(x, y0 + 7 + i, WOOD[4])
        t.put(x + 1, y0 + 7 + i, WOOD[3])
        t.put(x + 2, y0 + 7 + i, WOOD[1])
    t.rect(x0, y0 + 6, x0 + 2, y1, WOOD[3])
    t.rect(x1 - 2, y0 + 6, x1, y1, WOOD[1])
    # outline
    for x in range(x0, x1 + 1):
        t.put(x, y0, WOOD[0])
        t.put(x, y1, WOOD[0])
    for y in range(y0, y1 + 1):
        t.put(x0, y, WOOD[0])
        t.put(x1, y, WOOD[0])
    for x, y in ((x0 + 1, y0 + 8), (x1 - 1, y0 + 8), (x0 + 1, y1 - 2), (x1 - 1, y1 - 2)):
        t.put(x, y, IRON[2])


def house_wall(t, window=True):
    rng = t.rng
    y_top = 8
    # dark eave shadow line where the roof meets the wall
    t.rect(0, y_top - 2, TW - 1, y_top - 1, (56, 40, 36))
    for y in range(y_top, TH):
        for x in range(TW):
            c = PLASTER[2]
            if rng.random() < 0.1:
                c = PLASTER[1] if rng.random() < 0.7 else PLASTER[3]
            t.put(x, y, c)
    # timber frame: posts at the tile edges, beams top and bottom
    for x in (0, 1, 30, 31):
        for y in range(y_top, TH):
            t.put(x, y, WOOD[0] if x in (0, 31) else (WOOD[2] if x == 1 else WOOD[1]))
    for yb in (y_top, 40):
        t.rect(0, yb, TW - 1, yb + 2, WOOD[1])
        t.rect(0, yb, TW - 1, yb, WOOD[3])
        t.rect(0, yb + 2, TW - 1, yb + 2, WOOD[0])
    # stone plinth
    for y in range(43, TH):
        for x in range(TW):
            c = STONE[2] if (x + (y // 3) * 4) % 8 else STONE[0]
            if y == 43:
                c = STONE[3]
            t.put(x, y, c)
    return y_top


def t_house_window(t):
    house_wall(t)
    x0, x1, y0, y1 = 8, 23, 17, 33
    t.rect(x0 - 1, y0 - 1, x1 + 1, y1 + 1, WOOD[0])
    t.rect(x0, y0, x1, y1, GLASS[0])
    t.rect(x0 + 1, y0 + 1, x1 - 1, (y0 + y1) // 2 - 1, GLASS[1])
    for i in range(4):
        t.put(x0 + 2 + i, y0 + 2 + i, GLASS[2])
        t.put(x0 + 3 + i, y0 + 2 + i, GLASS[2])
    t.rect((x0 + x1) // 2, y0, (x0 + x1) // 2, y1, WOOD[1])
    t.rect(x0, (y0 + y1) // 2, x1, (y0 + y1) // 2, WOOD[1])
    # sill and flower box
    t.rect(x0 - 2, y1 + 2, x1 + 2, y1 + 3, WOOD[3])
    t.rect(x0 - 2, y1 + 4, x1 + 2, y1 + 4, WOOD[0])
    for x in range(x0 - 1, x1 + 2, 3):
        t.put(x, y1 + 1, FLOWER[0] if x % 2 else FLOWER[1])
        t.put(x + 1, y1 + 1, GRASS[2])


def t_house_door(t):
    house_wall(t)
    x0, x1, y0 = 8, 23, 16
    door = set()
    for y in range(y0, 43):
        for x in range(x0, x1 + 1):
            if y >= y0 + 5 or (x + 0.5 - 16) ** 2 + ((y - (y0 + 6)) * 1.4) ** 2 <= 64:
                door.add((x, y))
    for x, y in door:
        edge = any((x + dx, y + dy) not in door for dx, dy in ((1, 0), (-1, 0), (0, -1)))
        c = WOOD[0] if edge else (WOOD[2] if (x - x0) % 4 else WOOD[1])
        t.put(x, y, c)
    t.rect(20, 30, 21, 31, (218, 182, 70))
    t.put(20, 30, (250, 226, 140))
    t.rect(x0 + 1, 24, x1 - 1, 24, IRON[1])
    t.rect(x0 + 1, 36, x1 - 1, 36, IRON[1])
    # step
    t.rect(x0 - 2, 43, x1 + 2, 45, STONE[3])
    t.rect(x0 - 2, 46, x1 + 2, 47, STONE[1])


def t_roof(t):
    """Rows of round-bottomed clay shingles, each row overlapping the one below."""
    rng = t.rng
    for y in range(TH):
        row = y // 6
        off = 0 if row % 2 == 0 else 4
        for x in range(TW):
            ly = y % 6
            lx = (x + off) % 8
            c = ROOF[2]
            if ly == 0:
                c = ROOF[1]              # shade cast by the row above
            elif ly == 1 and 1 <= lx <= 6:
                c = ROOF[2]
            elif ly in (2, 3) and 2 <= lx <= 5:
                c = ROOF[3]
            if lx == 0:
                c = ROOF[0] if ly >= 1 else ROOF[1]
            if ly == 5 or (ly == 4 and lx in (0, 1, 7)):
                c = ROOF[0]
            elif ly == 4 and lx in (3, 4):
                c = ROOF[4]
            if c == ROOF[2] and rng.random() < 0.06:
                c = ROOF[3]
            t.put(x, y, c)
    # a little moss
    for x, y in ((5, 21), (6, 21), (6, 20), (24, 33), (25, 33), (25, 32)):
        t.put(x, y, (104, 128, 64))


def t_barrel(t):
    grass_base(t, blades=50)
    ground_shadow(t, 17, 43, 11, 3)
    x0, x1, y0, y1 = 7, 24, 18, 43
    body = set()
    for y in range(y0, y1 + 1):
        bulge = 1 if y0 + 5 <= y <= y1 - 5 else 0
        for x in range(x0 - bulge, x1 + 1 + bulge):
            body.add((x, y))
    shade_mask(t, body, WOOD, centre=(15.5, 30), light=(-1.0, 0.0), noise=0.1)
    for x, y in body:
        if (x - x0) % 4 == 0 and (x, y) in body and 0 < y - y0 < y1 - y0:
            t.put(x, y, WOOD[1])
    for hy in (22, 38):
        for x in range(x0 - 1, x1 + 2):
            if (x, hy) in body:
                t.put(x, hy, IRON[0])
                t.put(x, hy + 1, IRON[2] if x < 16 else IRON[1])
    # lid
    lid = disc(15.5, y0, 9, 3)
    shade_mask(t, lid, [WOOD[0], WOOD[2], WOOD[3], WOOD[4]], centre=(15.5, y0))
    for x in range(10, 22, 4):
        t.put(x, y0, WOOD[1])


def t_hedge(t):
    grass_base(t, blades=50)
    ground_shadow(t, 16, 44, 18, 2)
    rng = t.rng
    ramp = [(16, 46, 34), (28, 74, 44), (42, 100, 52), (64, 130, 60), (104, 168, 80)]
    # clipped box hedge: flat front, bumpy top; it runs on past the tile's
    # sides so neighbouring hedges join without a seam
    mask = set()
    for x in range(-4, TW + 4):
        for y in range(16, 43):
            mask.add((x, y))
    blobs = [(x, 16, 5) for x in range(-4, TW + 8, 8)]
    for cx, cy, r in blobs:
        mask |= disc(cx, cy, r)
    shade_mask(t, mask, ramp, centre=(16, 24), light=(0.0, -1.0), noise=0.45, rng=rng)
    for cx, cy, r in blobs:
        for x, y in disc(cx - 1, cy - 1, 3):
            if rng.random() < 0.7:
                t.put(x, y, ramp[4] if rng.random() < 0.5 else ramp[3])
    # leaf clumps on the front: lit top-left, shaded bottom-right
    for _ in range(70):
        x, y = rng.randrange(TW), rng.randrange(23, 41)
        light = ramp[3] if y < 32 else ramp[2]
        t.put(x, y, light)
        t.put(x + 1, y, light if rng.random() < 0.5 else ramp[2])
        t.put(x + 1, y + 1, ramp[1])
        t.put(x, y + 1, ramp[2] if y < 32 else ramp[1])
    for x in range(TW):
        t.put(x, 21, ramp[1] if x % 3 else ramp[2])
        t.put(x, 42, ramp[0])


TILES = [
    ("grass", t_grass, True),
    ("grass with tufts", t_grass_tufts, True),
    ("flower meadow", t_flowers, True),
    ("dirt path", t_dirt, True),
    ("cobbles", t_cobbles, True),
    ("sand", t_sand, True),
    ("water", t_water, True),
    ("shallow water", t_shallow, True),
    ("lake shore", t_shore, True),
    ("stone floor", t_flagstones, True),
    ("planks", t_planks, True),
    ("bush", t_bush, False),
    ("tree", t_tree, False),
    ("pine", t_pine, False),
    ("boulder", t_boulder, False),
    ("stone wall", t_wall, False),
    ("fence", t_fence, False),
    ("signpost", t_signpost, False),
    ("lamp post", t_lamp, False),
    ("crate", t_crate, False),
    ("house wall", t_house_window, False),
    ("house door", t_house_door, False),
    ("roof", t_roof, False),
    ("barrel", t_barrel, False),
    ("hedge", t_hedge, False),
]
assert len(TILES) == COUNT


def legend(sheet):
    """Tile numbers in the unused left column, for whoever opens the sheet."""
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from make_fonts import CONSOLE_FONTS, read_psf
    glyphs, _ = read_psf(CONSOLE_FONTS[0])
    px = sheet.load()
    for n in range(1, COUNT + 1):
        text = "%2d" % n
        for i, ch in enumerate(text):
            rows = glyphs[ord(ch)]
            for y in range(8):
                for x in range(8):
                    if rows[y] & (0x80 >> x):
                        px[8 + i * 8 + x, TH * n + 28 + y] = (255, 255, 255)


def build():
    sheet = Image.new("RGB", (64, TH * (COUNT + 1)), MAGENTA)
    tiles = [None]
    for n, (_, fn, ground) in enumerate(TILES, start=1):
        t = Tile(n, ground)
        fn(t)
        sheet.paste(t.img, (32, TH * n))
        tiles.append(t.img)
    legend(sheet)
    return sheet, tiles


def check(tiles):
    for n in range(1, COUNT + 1):
        px = tiles[n].load()
        opaque = sum(1 for y in range(OVER, TH) for x in range(TW)
                     if px[x, y] not in (MAGENTA, LIGHT_MAGENTA))
        if opaque < 64:
            raise SystemExit("tile %d has almost nothing in its cell" % n)
        if n > 1 and tiles[n].tobytes() == tiles[n - 1].tobytes():
            raise SystemExit("tile %d repeats tile %d" % (n, n - 1))
    if any(tiles[1].getpixel((x, y)) in (MAGENTA, LIGHT_MAGENTA) for y in range(OVER, TH) for x in range(TW)):
        raise SystemExit("grass must fill its cell")


SCENE = """
23 23 23 23 16 16 16 16 16 16 16 16
21 22 21 23 16 10 10 10 10 10 10 16
 5  5  5 21  1 10 10 11 11 10 10 16
 5  5  5  5  5 10 10 11 11 10 10 20
14  1 12  5 18  1  1  1  1 19 24  1
 1 13  1  5  1  2  3  3  2  1  1 14
17 17 17  4 17 17  2  1 15  1 13  1
 1  2  1  4  1  1  1 25 25 25 25  1
 6  6  6  4  4  4  6  6  6  6  6  6
 9  9  9  9  9  9  9  9  9  9  9  9
 8  8  8  7  7  7  7  7  7  8  8  8
 7  7  7  7  7  7  7  7  7  7  7  7
"""


def preview(tiles):
    rows = [[int(v) for v in line.split()] for line in SCENE.strip("\n").split("\n")]
    h, w = len(rows), len(rows[0])
    img = Image.new("RGB", (w * 32, h * 32 + 16), (0, 0, 0))
    px = img.load()
    for cy, row in enumerate(rows):
        for cx, n in enumerate(row):
            tp = tiles[n].load()
            for y in range(TH):
                for x in range(TW):
                    c = tp[x, y]
                    if c not in (MAGENTA, LIGHT_MAGENTA):
                        px[cx * 32 + x, cy * 32 + y] = c
    img = img.crop((0, 16, w * 32, h * 32 + 16))
    img.resize((img.width * 2, img.height * 2), Image.NEAREST).save(PREVIEW)


def main():
    sheet, tiles = build()
    check(tiles)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    sheet.save(OUT)
    preview(tiles)


if __name__ == "__main__":
    main()
