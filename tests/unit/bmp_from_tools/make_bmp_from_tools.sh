#!/usr/bin/env bash
# Writes the BMPs that paint programs and converters save by default, or with
# a common option, beside the small PNGs they are made from; the unit tests
# draw each BMP and compare it with its PNG pixel for pixel. Run from
# anywhere; rewrites the same files byte for byte.
#
#   source_*.png        made here with Pillow
#   imagemagick_*.bmp   ImageMagick's convert -type palette: RLE8 in a
#                       124-byte header, and as BMP3: in a 40-byte one
#   graphicsmagick_*    gm convert -type palette: RLE8, 40-byte header
#   gimp_*.bmp          GIMP in batch mode (file-bmp-save2): its RLE option
#                       at 8 and 4 bits, and "do not write colour space
#                       information", which gives the 56-byte header to its
#                       16- and 32-bit formats
#
# Installs what it needs first (scripts/install_deps.sh fixtures).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../../scripts/install_deps.sh" fixtures
cd "$here"

# Colours GIMP's 16-bit formats keep exactly sit on the 5- and 6-bit grids,
# and its one bit of alpha holds only 0 and 255.
/usr/bin/python3 - <<'EOF'
from PIL import Image

def level(k, bits):
    top = (1 << bits) - 1
    return (k * 255 + top // 2) // top

def palette_picture(width, height, colours):
    # Rows of bands 1, 2, 3, 7 pixels and the whole row wide: encoded and
    # absolute runs of every length, and single pixels.
    im = Image.new("P", (width, height))
    px = im.load()
    for y in range(height):
        band = [1, 2, 3, 7, width][y % 5]
        for x in range(width):
            px[x, y] = (x // band + y * 3) % colours
    im.putpalette([v for c in range(colours) for v in (c * 5 % 256, 255 - c, c * 37 % 256)])
    return im

def grid_picture(mode, green_bits):
    im = Image.new(mode, (19, 7))
    px = im.load()
    for y in range(7):
        for x in range(19):
            rgb = (level((x * 3 + y) % 32, 5), level((x * 7 + y * 5) % (1 << green_bits), green_bits),
                   level((x + y * 9) % 32, 5))
            px[x, y] = rgb + ((0 if (x + y) % 3 == 0 else 255,) if mode == "RGBA" else ())
    return im

palette_picture(37, 23, 200).save("source_palette_200.png")
palette_picture(37, 23, 14).save("source_palette_14.png")
grid_picture("RGB", 6).save("source_rgb_565.png")
grid_picture("RGB", 5).save("source_rgb_555.png")
grid_picture("RGBA", 5).save("source_rgba_5551.png")
rgba = Image.new("RGBA", (19, 7))
px = rgba.load()
for y in range(7):
    for x in range(19):
        px[x, y] = (x * 13 % 256, y * 37 % 256, x * y * 5 % 256, [0, 255, 128, 255][(x + y) % 4])
rgba.save("source_rgba.png")
EOF

/usr/bin/convert source_palette_200.png -type palette imagemagick_rle8_v5.bmp
/usr/bin/convert source_palette_200.png -type palette BMP3:imagemagick_rle8_bmp3.bmp
/usr/bin/gm convert source_palette_200.png -type palette graphicsmagick_rle8.bmp

# file-bmp-save2's last three arguments: RLE, no colour space information,
# RGB format (0 5-6-5, 1 5-5-5-1, 2 5-5-5, 4 8-8-8-8, 5 8-8-8-X).
save='(define (save-bmp in out rle bare format)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (file-bmp-save2 RUN-NONINTERACTIVE image drawable out out rle bare format)
    (gimp-image-delete image)))'
/usr/bin/gimp-console -i -d -f -b "(begin $save
  (save-bmp \"source_palette_200.png\" \"gimp_rle8.bmp\" 1 1 3)
  (save-bmp \"source_palette_200.png\" \"gimp_rle8_v5.bmp\" 1 0 3)
  (save-bmp \"source_palette_14.png\" \"gimp_rle4.bmp\" 1 1 3)
  (save-bmp \"source_rgb_565.png\" \"gimp_565_v3.bmp\" 0 1 0)
  (save-bmp \"source_rgb_555.png\" \"gimp_555_v3.bmp\" 0 1 2)
  (save-bmp \"source_rgba_5551.png\" \"gimp_5551_v3.bmp\" 0 1 1)
  (save-bmp \"source_rgba.png\" \"gimp_8888_v3.bmp\" 0 1 4)
  (save-bmp \"source_rgb_565.png\" \"gimp_x888_v3.bmp\" 0 1 5))" -b '(gimp-quit 0)'
