// BMP pictures: the header check and the program's own decoder. Read: the
// 12-byte OS/2 header and the 40-, 108- and 124-byte Windows headers;
// 1-, 4- and 8-bit palettes, 16-, 24- and 32-bit pixels, uncompressed or
// with bit fields of at most 8 bits a channel; rows bottom-up or top-down.
// Compressed files (RLE, embedded JPEG or PNG) are refused. State: none.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <string>

// Why the bytes are no BMP we read (see image_header_fault), or "".
std::string check_bmp(const unsigned char *data, size_t size);

// Decodes bytes that check_bmp passed into a bitmap of the current depth,
// palette colours exact. In a bit-field file with an alpha mask a pixel of
// alpha 0 becomes the mask colour, unless every alpha is 0 (unused); the
// fourth byte of a plain 32-bit pixel is ignored. nullptr on failure (an
// index past the palette, no memory), with the reason in `why`.
BITMAP *decode_bmp(const unsigned char *data, size_t size, std::string *why);
