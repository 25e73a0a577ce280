#!/usr/bin/python3
"""Remake the README's pictures from the real program.

Runs build/map_editor (built first if missing) under Xvfb from a temporary
copy of game/, drives it through XTEST with xdotool as a user would, and
saves truecolour PNGs:

  docs/language_screen.png  the first-run language screen
  docs/editor.png           a village painted cell by cell on layer 0
  docs/menu.png             the editor menu over the darkened map

The painted map is checked against the tileset before the picture is taken,
and cells a busy machine missed are painted again.  Takes about a minute.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from PIL import Image, ImageChops  # noqa: E402

import program_session as ps  # noqa: E402

DOCS = os.path.join(ps.ROOT, "docs")
TILESET = os.path.join(ps.ROOT, "game", "system", "images", "tilesets", "001.png")
CELL, TILE_W, TILE_H, OVERHANG = 32, 32, 48, 16
COLUMNS, ROWS = 20, 15
TRANSPARENT = {(255, 0, 255), (255, 128, 255)}

GRASS = 1
TREE = 13
HIGHEST_TILE = 25

# The scene, one tile number per cell (see tools/README.md for the tiles):
# two houses whose walls rise over their roofs, lamp posts, a signpost,
# fences, a walled garden, trees and a jetty into the lake.
SCENE = """
14  1 23 23 23 23  1 14  1 13  1 14  1 23 23 23 23 23  1 14
 1  1 23 23 23 23  1  1 12  1  1  1  1 23 23 23 23 23 13  1
13  1 21 22 21 21  1  2  1  1  3  1  2 21 21 22 21 21  1  1
 1 24  1  5  1 19  1  1 18  1  1 19  1 20  1  5  1 24 20  1
 5  5  5  5  5  5  5  5  5  5  5  5  5  5  5  5  5  5  5  5
 1  1  2  1  1  1  1  1  1  4  1  1  1  1  1  1  2  1  1  1
17 17 17 17 17 17 17 17  1  4  1 17 17 17 17 17 17 17 17 17
 1  3  3  3  1  2  1  1  1  4  1  1 16 16 16 16 16  1 14  1
 1  3  3  3  3  1 13  1  1  4  1  1 16  3  3  3 16 14  1 14
 1  1  3  3  1  1  1  1  1  4  1  1 16  3  2  3 16  1  1  1
 1 25 25 25 25 15  1  1  1  4  4  1 16 16  4 16 16  1 12  1
 1  2  1  1  1  1  1 12  1  1  4  4  4  4  4  1 15  1  1  1
 9  9  9  9  9  9  9  9  9  9 11  9  9  9  9  9  9  9  9  9
 7  7  7  7  7  7  7  7  7  7 11  7  7  7  7  7  7  7  7  7
 7  7  7  7  7  7  7  7  7  7 11  7  7  7  7  7  7  7  7  7
"""

# Where the pointer rests in each picture: over the English button (which
# lights up), on open grass with a tree ready to plant, and over Continue.
LANGUAGE_POINTER = (100, 300)
ENGLISH_BUTTON = (64, 286)
EDITOR_POINTER = (236, 300)
CONTINUE_POINTER = (420, 400)
QUIT_BUTTON = (320, 316)
MENU_BUTTON_PIXEL = (200, 75)  # inside the first menu button
PREVIEW_CHECK = (300, 200)  # the selection is read from the preview here
POINTER_INK = (15, 22)  # the pointer picture's ink right of and below its tip


def parse_scene():
    rows = [[int(v) for v in line.split()] for line in SCENE.strip("\n").split("\n")]
    assert len(rows) == ROWS and all(len(row) == COLUMNS for row in rows)
    return rows


def load_tiles():
    """For each tile number, its opaque pixels as ((x, y), colour)."""
    tileset = Image.open(TILESET).convert("RGB").load()
    return [[((x, y), tileset[32 + x, n * TILE_H + y]) for y in range(TILE_H) for x in range(TILE_W)
             if tileset[32 + x, n * TILE_H + y] not in TRANSPARENT] for n in range(HIGHEST_TILE + 1)]


def expected_map(scene):
    """The view as the editor draws it: row by row, each tile rising 16
    pixels over the cell above, transparent pixels left alone."""
    tileset = Image.open(TILESET).convert("RGB")
    image = Image.new("RGB", (COLUMNS * CELL, ROWS * CELL))
    for r, row in enumerate(scene):
        for c, tile in enumerate(row):
            picture = tileset.crop((32, tile * TILE_H, 32 + TILE_W, (tile + 1) * TILE_H))
            mask = Image.new("L", picture.size, 255)
            mask.putdata([0 if p in TRANSPARENT else 255 for p in picture.getdata()])
            image.paste(picture, (c * CELL, r * CELL - OVERHANG), mask)
    return image


class Painter:
    """Selects tiles and paints cells through XTEST, reading the selection
    back from the preview beside the pointer."""

    def __init__(self, server):
        self.server = server
        self.tiles = load_tiles()
        self.selected = 0  # the editor starts with tile 0

    def select(self, tile):
        for _ in range(5):
            key = "Right" if tile > self.selected else "Left"
            for _ in range(abs(tile - self.selected)):
                self.server.tap(key)
            # A release the editor missed leaves another tile selected.
            self.selected = self.shown_tile(tile)
            if self.selected == tile:
                return
        raise SystemExit("cannot select tile %d; is the machine very busy?" % tile)

    def shown_tile(self, hoped):
        """The tile previewed beside the pointer, 0 for none."""
        self.server.point_at(*PREVIEW_CHECK)
        shot = self.server.grab().load()
        px, py = PREVIEW_CHECK

        def shows(tile):
            for (x, y), colour in self.tiles[tile]:
                sx, sy = px + 8 + x, py - 8 + y
                under_pointer = px <= sx < px + POINTER_INK[0] and py <= sy < py + POINTER_INK[1]
                if not under_pointer and shot[sx, sy] != colour:
                    return False
            return True

        candidates = [hoped] + [t for t in range(1, len(self.tiles)) if t != hoped]
        return next((t for t in candidates if shows(t)), 0)

    def paint_run(self, r, first, last):
        points = [(c * CELL + CELL // 2, r * CELL + CELL // 2) for c in range(first, last + 1)]
        if len(points) == 1:
            self.server.click(*points[0])
        else:
            self.server.drag(points)

    def paint_cells(self, tile, cells):
        """Paints the (column, row) cells with `tile`, dragging along runs."""
        self.select(tile)
        for r in range(ROWS):
            columns = sorted(c for c, rr in cells if rr == r)
            while columns:
                first = last = columns.pop(0)
                while columns and columns[0] == last + 1:
                    last = columns.pop(0)
                self.paint_run(r, first, last)


def wrong_cells(server, expected, pointer):
    """Cells whose pixels differ from the expected map, leaving out the ones
    the pointer, its lit cell or the tile preview may cover."""
    shot = server.grab()
    px, py = pointer
    covered = [(px, py, px + POINTER_INK[0], py + POINTER_INK[1]),
               (px // CELL * CELL, py // CELL * CELL, px // CELL * CELL + CELL, py // CELL * CELL + CELL),
               (px + 8, py - 8, px + 8 + TILE_W, py - 8 + TILE_H)]
    wrong = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            box = (c * CELL, r * CELL, (c + 1) * CELL, (r + 1) * CELL)
            if any(box[0] < b[2] and b[0] < box[2] and box[1] < b[3] and b[1] < box[3] for b in covered):
                continue
            if ImageChops.difference(shot.crop(box), expected.crop(box)).getbbox():
                wrong.append((c, r))
    return wrong


def paint_scene(server, scene):
    painter = Painter(server)
    # Grass everywhere first, one drag per row, then every other tile.
    painter.paint_cells(GRASS, [(c, r) for r in range(ROWS) for c in range(COLUMNS)])
    for tile in sorted({t for row in scene for t in row} - {GRASS}):
        painter.paint_cells(tile, [(c, r) for r in range(ROWS) for c in range(COLUMNS) if scene[r][c] == tile])

    expected = expected_map(scene)
    for _ in range(3):
        # Two resting places, so that every cell is seen uncovered once.
        missed = set()
        for corner in ((639, 479), (0, 0)):
            server.point_at(*corner)
            missed |= set(wrong_cells(server, expected, corner))
        if not missed:
            return painter
        print("repainting %d cells the editor did not take" % len(missed))
        for tile in sorted({scene[r][c] for c, r in missed}):
            painter.paint_cells(tile, [(c, r) for c, r in missed if scene[r][c] == tile])
    raise SystemExit("the painted map still differs from the scene; is the machine very busy?")


def act_until(action, seen, what):
    """Repeats `action` (a click or a key) until `seen` holds: on a busy
    machine the program may miss a press now and then."""
    for _ in range(3):
        action()
        if ps.wait_until(seen, 3):
            return
    raise SystemExit("the program did not react: " + what)


def save(image, name):
    path = os.path.join(DOCS, name)
    image.convert("RGB").save(path, optimize=True)
    print("wrote", os.path.relpath(path, ps.ROOT))


def main():
    ps.build_editor()
    os.makedirs(DOCS, exist_ok=True)
    scene = parse_scene()
    server = ps.XServer()
    game = ps.GameCopy(ps.settings_text())
    program = None
    try:
        program = ps.Program(game, server)
        if not ps.wait_until(lambda: server.grab().getbbox() is not None, 15):
            raise SystemExit("the language screen did not show")
        server.point_at(*LANGUAGE_POINTER)
        save(server.grab(), "language_screen.png")

        # The editor opens on an empty, black map.
        act_until(lambda: server.click(*ENGLISH_BUTTON),
                  lambda: server.grab().getpixel((320, 20)) == (0, 0, 0), "choosing English")

        painter = paint_scene(server, scene)
        painter.select(TREE)
        server.point_at(*EDITOR_POINTER)
        save(server.grab(), "editor.png")

        # The first menu button covers the map where the menu opens.
        expected = expected_map(scene)
        act_until(lambda: server.tap("Escape"),
                  lambda: server.grab().getpixel(MENU_BUTTON_PIXEL) != expected.getpixel(MENU_BUTTON_PIXEL),
                  "Escape in the editor")
        server.point_at(*CONTINUE_POINTER)
        save(server.grab(), "menu.png")

        act_until(lambda: server.click(*QUIT_BUTTON), lambda: program.process.poll() is not None, "Quit")
        if program.wait(1) != 0:
            raise SystemExit("the editor did not quit cleanly (status %s)" % program.process.returncode)
    finally:
        if program:
            program.close()
        server.close()
        game.close()


if __name__ == "__main__":
    main()
