#!/usr/bin/python3
"""Writes the image fuzz targets' seeds: a few small valid pictures of each
format next to the shipped ones, and the crafted files the library's readers
crashed on (regressions/).  Run from anywhere; rewrites the same files.
Needs Pillow, and a C++ compiler with libjpeg's, libpng's and zlib's headers
for the JPEG kinds Pillow cannot write (make_jpeg_seeds.cpp)."""
import os
import struct
import subprocess
import tempfile
import zlib

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
GAME = os.path.join(os.path.dirname(os.path.dirname(HERE)), "game", "system", "images")
TOOL_BMPS = os.path.join(os.path.dirname(HERE), "unit", "bmp_from_tools")


def put(kind, name, data):
    path = os.path.join(HERE, kind, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def shipped(rel):
    with open(os.path.join(GAME, rel), "rb") as f:
        return f.read()


def bmp(w, h, bits, pixels=None, compression=0, offset=54, header=40):
    stride = (w * bits + 31) // 32 * 4
    if pixels is None:
        row = bytes((x * 37 + y * 11) & 255 for y in range(1) for x in range(stride))
        pixels = row * h
    info = struct.pack("<IiiHHIIiiII", header, w, h, 1, bits, compression, len(pixels), 2835, 2835, 0, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return head + info + b"\0" * (offset - 54) + pixels


def bmp_of(w, h, bits, header=40, masks=None, colours=0, top_down=False, rle=None):
    """A BMP in any of the headers read: 12 (OS/2), 40, 52, 56, 108 or 124
    bytes; `masks` (red, green, blue, alpha) make it a bit-field file;
    `colours` palette entries (a grey ramp, as many as the depth allows) go
    before the pixels of a 1-, 4- or 8-bit file; `rle`, a stream of RLE
    codes, makes an 8- or 4-bit file RLE8 or RLE4."""
    stride = (w * bits + 31) // 32 * 4
    # Any byte is a sound index when the palette is as long as the depth allows.
    pixels = b"".join(bytes((x * 37 + y * 11) & 255 for x in range(stride)) for y in range(h))
    if rle is not None:
        pixels = rle
    entry = 3 if header == 12 else 4
    palette = b"".join(bytes([i * 255 // max(colours - 1, 1)] * 3) + b"\0" * (entry - 3) for i in range(colours))
    if header == 12:
        info = struct.pack("<IHHHH", 12, w, h, 1, bits)
    else:
        compression = 3 if masks else (1 if bits == 8 else 2) if rle is not None else 0
        info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bits, compression, len(pixels),
                           2835, 2835, colours, 0)
        if header == 40 and masks:
            info += struct.pack("<III", *masks[:3])
        elif header > 40:
            # 52 bytes hold three masks, 56 and more all four.
            info += (struct.pack("<IIII", *(masks or (0, 0, 0, 0))) + bytes(header))[:header - 40]
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def jpeg_seeds():
    """The JPEG kinds Pillow cannot write (arithmetic, extended, YCCK, CMYK
    with and without the Adobe marker), from libjpeg by the tests' own
    writer, built here for the run."""
    source = os.path.join(HERE, "make_jpeg_seeds.cpp")
    support = os.path.join(os.path.dirname(HERE), "support")
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(scratch, "make_jpeg_seeds")
        subprocess.run(["c++", "-std=c++17", "-I", support, source, "-o", program, "-ljpeg", "-lpng", "-lz"], check=True)
        subprocess.run([program, os.path.join(HERE, "corpus", "image_jpeg")], check=True)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(w, h, raw_rows, colour=2, depth=8, interlace=0, extra=b"", trailing=0, level=-1, parts=1):
    """A PNG of already filtered rows; `extra` chunks go before the image
    data, `trailing` zero bytes follow the rows in the one zlib stream, which
    is packed at zlib `level` and split into `parts` image data chunks."""
    stream = zlib.compressobj(level)
    data = stream.compress(raw_rows) + stream.compress(bytes(trailing)) + stream.flush()
    size = -(-len(data) // parts)
    image = b"".join(png_chunk(b"IDAT", data[at:at + size]) for at in range(0, len(data), size))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace))
            + extra + image + png_chunk(b"IEND", b""))


def damaged(data, kind, last=False):
    """The PNG with the first data byte of its first (or last) chunk of
    `kind` changed, so that the chunk's CRC no longer matches."""
    pos, found = 8, None
    while pos + 12 <= len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        if data[pos + 4:pos + 8] == kind:
            found = pos
            if not last:
                break
        pos += 12 + length
    at = found + 8
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


def be16(*values):
    return struct.pack(">%dH" % len(values), *values)


def keyed_rgba(w, h):
    """RGBA pixels: transparent and magenta corners, partial alpha along the
    middle row, opaque colours elsewhere."""
    im = small_picture("RGBA", (w, h))
    px = im.load()
    px[0, 0] = (10, 20, 30, 0)
    px[w - 1, 0] = (255, 0, 255, 255)
    px[0, h - 1] = (255, 128, 255, 255)
    for x in range(w):
        px[x, h // 2] = (x * 30 % 256, 90, 200, 128)
    return im


def small_picture(mode, size):
    im = Image.new(mode, size)
    px = im.load()
    for y in range(size[1]):
        for x in range(size[0]):
            px[x, y] = (x * 40 % 256, y * 60 % 256, (x + y) * 20 % 256) + ((255,) if mode == "RGBA" else ())
    return im


def encoded(im, fmt, **options):
    import io
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def jpeg_with_size(data, w, h):
    """The same JPEG with its frame header's height and width replaced."""
    pos = 2
    while True:
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker in (0xC0, 0xC2):
            return data[:pos + 5] + struct.pack(">HH", h, w) + data[pos + 9:]
        pos += 2 + length


def main():
    # Corpus: the shipped pictures and a few small valid ones.
    put("corpus/image_bmp", "pointer_01.bmp", shipped("mouse/pointer_01.bmp"))
    put("corpus/image_bmp", "standard.bmp", shipped("fonts/standard.bmp"))
    put("corpus/image_bmp", "small_24.bmp", bmp(5, 3, 24))
    put("corpus/image_bmp", "small_32.bmp", bmp(3, 4, 32))
    put("corpus/image_bmp", "one_pixel.bmp", bmp(1, 1, 24))
    # The other headers, depths and layouts the reader takes.
    put("corpus/image_bmp", "os2_24.bmp", bmp_of(5, 3, 24, header=12))
    put("corpus/image_bmp", "os2_8.bmp", bmp_of(6, 3, 8, header=12, colours=256))
    put("corpus/image_bmp", "palette_1.bmp", bmp_of(9, 3, 1, colours=2))
    put("corpus/image_bmp", "palette_4.bmp", bmp_of(7, 3, 4, colours=16))
    put("corpus/image_bmp", "palette_8_top_down.bmp", bmp_of(6, 4, 8, colours=256, top_down=True))
    put("corpus/image_bmp", "plain_16.bmp", bmp_of(5, 3, 16))
    put("corpus/image_bmp", "fields_565.bmp", bmp_of(5, 3, 16, masks=(0xF800, 0x07E0, 0x001F)))
    put("corpus/image_bmp", "v4_alpha.bmp", bmp_of(4, 3, 32, header=108,
                                                  masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    put("corpus/image_bmp", "v5_alpha.bmp", bmp_of(4, 3, 32, header=124,
                                                  masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    put("corpus/image_bmp", "v5_24.bmp", bmp_of(5, 3, 24, header=124))
    put("corpus/image_bmp", "v5_1555.bmp", bmp_of(5, 3, 16, header=124, masks=(0x7C00, 0x03E0, 0x001F, 0x8000)))
    put("corpus/image_bmp", "v5_palette_4.bmp", bmp_of(7, 2, 4, header=124, colours=16))
    put("corpus/image_bmp", "v2_565.bmp", bmp_of(5, 3, 16, header=52, masks=(0xF800, 0x07E0, 0x001F, 0)))
    put("corpus/image_bmp", "v3_alpha.bmp", bmp_of(4, 3, 32, header=56,
                                                  masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
    put("corpus/image_bmp", "v3_4444.bmp", bmp_of(5, 3, 16, header=56, masks=(0x0F00, 0x00F0, 0x000F, 0xF000)))
    # RLE: runs, absolute runs with and without their pad byte, deltas, lines
    # and the picture ended early, runs into a row's padding, and a stream
    # whose rows are all ended without its end code.
    put("corpus/image_bmp", "rle8_codes.bmp", bmp_of(5, 3, 8, colours=4, rle=bytes.fromhex(
        "0301 0002 0100 0000 0003 010203 00 0200 0000 0201 0001")))
    put("corpus/image_bmp", "rle4_codes.bmp", bmp_of(5, 3, 4, colours=4, rle=bytes.fromhex(
        "0512 0000 0003 1230 0002 0100 0000 0005 123120 00 0001")))
    put("corpus/image_bmp", "rle8_padded_rows.bmp", bmp_of(5, 3, 8, colours=4, rle=bytes.fromhex(
        "0801 0000 0802 0000 0803 0000 0001")))
    put("corpus/image_bmp", "rle8_no_end.bmp", bmp_of(5, 3, 8, colours=4, rle=bytes.fromhex(
        "0501 0000 0502 0000 0503 0000")))
    put("corpus/image_bmp", "rle4_v5.bmp", bmp_of(7, 2, 4, header=124, colours=16, rle=bytes.fromhex(
        "0007 1234 5670 0000 0310 0001")))
    # As ImageMagick and GIMP save them (tests/unit/bmp_from_tools).
    for name in ("imagemagick_rle8_v5.bmp", "gimp_rle4.bmp", "gimp_5551_v3.bmp"):
        with open(os.path.join(TOOL_BMPS, name), "rb") as f:
            put("corpus/image_bmp", name, f.read())
    put("corpus/image_png", "001.png", shipped("tilesets/001.png"))
    put("corpus/image_png", "big_01_u.png", shipped("buttons/big_01_u.png"))
    put("corpus/image_png", "en_h.png", shipped("buttons/en_h.png"))
    put("corpus/image_png", "small_rgb.png", encoded(small_picture("RGB", (7, 5)), "PNG"))
    put("corpus/image_png", "small_rgba.png", encoded(small_picture("RGBA", (4, 6)), "PNG"))
    put("corpus/image_png", "small_grey.png", encoded(small_picture("RGB", (6, 6)).convert("L"), "PNG"))
    put("corpus/image_png", "small_palette.png", encoded(small_picture("RGB", (5, 5)).convert("P"), "PNG"))
    put("corpus/image_png", "interlaced.png", png(1, 1, b"\0\xff\x80\x10", interlace=1))
    # Transparency as paint programs save it: alpha channels, tRNS, 16 bits.
    put("corpus/image_png", "keyed_rgba.png", encoded(keyed_rgba(6, 5), "PNG"))
    put("corpus/image_png", "keyed_rgba_interlaced.png", encoded(keyed_rgba(9, 7), "PNG", interlace=1))
    put("corpus/image_png", "keyed_grey_alpha.png", encoded(keyed_rgba(5, 4).convert("LA"), "PNG"))
    put("corpus/image_png", "keyed_palette_trns.png", encoded(keyed_rgba(6, 5).convert("P"), "PNG"))
    put("corpus/image_png", "rgba_16.png",
        png(2, 2, b"".join(b"\0" + bytes(range(y * 16, y * 16 + 16)) for y in range(2)), colour=6, depth=16))
    put("corpus/image_png", "grey_alpha_16.png",
        png(3, 1, b"\0" + bytes([0, 9, 0, 0, 200, 1, 255, 255, 128, 0, 0, 9]), colour=4, depth=16))
    put("corpus/image_png", "rgb_trns.png",
        png(2, 1, b"\0\xff\0\xff\x10\x20\x30", extra=png_chunk(b"tRNS", b"\0\xff\0\0\0\xff")))
    # tRNS before the suggested palette of an RGB file: refused, as libpng would drop it.
    put("corpus/image_png", "rgb_trns_before_plte.png",
        png(2, 1, b"\0\xff\0\xff\x10\x20\x30",
            extra=png_chunk(b"tRNS", b"\0\xff\0\0\0\xff") + png_chunk(b"PLTE", b"\x10\x20\x30")))
    put("corpus/image_png", "grey_2bit_trns.png", png(4, 1, b"\0\x1b", colour=0, depth=2,
                                                       extra=png_chunk(b"tRNS", b"\0\x02")))
    # 16 bits: colours just off the key, alpha 1 to 255 of 65535, a tRNS
    # near the key.
    put("corpus/image_png", "rgb_16_near_key.png",
        png(4, 1, b"\0" + be16(0xFF00, 0, 0xFF00, 0xFFFF, 0xC0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 0xFFFF, 0x8080, 0xFFFF),
            depth=16))
    put("corpus/image_png", "rgba_16_low_alpha.png",
        png(4, 1, b"\0" + be16(10, 20, 30, 0, 0xFF00, 0, 0xFF00, 1, 40, 50, 60, 200, 70, 80, 90, 255),
            colour=6, depth=16))
    put("corpus/image_png", "rgb_16_trns.png",
        png(2, 1, b"\0" + be16(0xFF00, 0, 0xFF00, 0xFF01, 0, 0xFF00), depth=16,
            extra=png_chunk(b"tRNS", be16(0xFF00, 0, 0xFF00))))
    # Palette and tRNS faults, and CRCs: each refused but the last two.
    indices = b"\0\x01\x23\x45\x67\0\x89\xab\xcd\xef"
    palette = lambda n: png_chunk(b"PLTE", bytes((i * 3 + c) * 5 & 255 for i in range(n) for c in range(3)))
    alphas = lambda n: png_chunk(b"tRNS", bytes(i * 16 & 255 for i in range(n)))
    put("corpus/image_png", "index_past_palette.png", png(8, 2, indices, colour=3, depth=4, extra=palette(8)))
    put("corpus/image_png", "palette_too_long.png",
        png(8, 2, indices, colour=3, depth=4, extra=palette(256) + alphas(256)))
    put("corpus/image_png", "trns_past_palette.png",
        png(8, 2, indices, colour=3, depth=4, extra=palette(16) + alphas(17)))
    put("corpus/image_png", "trns_before_palette.png",
        png(8, 2, indices, colour=3, depth=4, extra=alphas(16) + palette(16)))
    put("corpus/image_png", "grey_4bit_trns_300.png",
        png(3, 1, b"\0\x01\x20", colour=0, depth=4, extra=png_chunk(b"tRNS", be16(300))))
    put("corpus/image_png", "trns_bad_crc.png",
        damaged(png(8, 2, indices, colour=3, depth=4, extra=palette(16) + alphas(16)), b"tRNS"))
    stored = b"".join(b"\0" + bytes((x * 7 + y * 31) & 255 for x in range(24)) for y in range(8))
    put("corpus/image_png", "last_idat_bad_crc.png", damaged(png(8, 8, stored, level=0, trailing=16, parts=2),
                                                              b"IDAT", last=True))
    put("corpus/image_png", "text_bad_crc.png",
        damaged(png(8, 2, indices, colour=3, depth=4,
                    extra=png_chunk(b"tEXt", b"Comment\0made here") + palette(16)), b"tEXt"))
    put("corpus/image_png", "two_idat.png", png(8, 8, stored, parts=2))
    # The picture's rows, then a megabyte of zeros in the same zlib stream.
    put("corpus/image_png", "overlong_zlib.png",
        png(4, 2, b"\0" + bytes(12) + b"\0" + bytes(range(12)), trailing=1 << 20))
    put("corpus/image_jpeg", "generic_01.jpg", shipped("bg/generic_01.jpg"))
    put("corpus/image_jpeg", "small.jpg", encoded(small_picture("RGB", (16, 16)), "JPEG", quality=80))
    put("corpus/image_jpeg", "small_odd.jpg", encoded(small_picture("RGB", (13, 7)), "JPEG", quality=50))
    put("corpus/image_jpeg", "small_grey.jpg", encoded(small_picture("RGB", (8, 8)).convert("L"), "JPEG"))
    put("corpus/image_jpeg", "small_progressive.jpg",
        encoded(small_picture("RGB", (24, 16)), "JPEG", progressive=True))
    jpeg_seeds()

    # Regressions: files the library's readers crashed on, or took without a word.
    put("regressions/image_bmp", "rle8.bmp", bytes.fromhex(
        "424d42000000000000003a0000002800000004000000020000000100080001000000"
        "080000000000000000000000010000000000000000000000000200c804410001"))
    put("regressions/image_bmp", "huge_size.bmp", bmp(100000, 100000, 24, pixels=bytes(600)))
    font = shipped("fonts/standard.bmp")
    put("regressions/image_bmp", "half_sheet.bmp", font[:len(font) // 2])
    put("regressions/image_bmp", "far_offset.bmp", font[:10] + struct.pack("<I", 0x7FFFFFFF) + font[14:])
    rows = b"".join(b"\0" + bytes((i * 7) & 255 for i in range(300)) for _ in range(40))
    put("regressions/image_png", "huge_size.png", png(100000, 100000, rows))
    put("regressions/image_jpeg", "huge_size.jpg", jpeg_with_size(shipped("bg/generic_01.jpg"), 60000, 60000))


if __name__ == "__main__":
    main()
