// BMP pictures: the header check and the program's own decoder. Read: the
// 12-byte OS/2 header and the 40-, 52-, 56-, 108- and 124-byte Windows
// headers; 1-, 4- and 8-bit palettes, uncompressed or (4 and 8 bits)
// RLE-compressed; 16-, 24- and 32-bit pixels, uncompressed or with bit
// fields of at most 8 bits a channel; rows bottom-up or top-down (never
// top-down RLE). Embedded JPEG or PNG pictures are refused. State: none.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <string>

// Why the bytes are no BMP we read (see image_header_fault), or "". An
// RLE stream is walked to its end here: a code that would put pixels past
// the picture, or past a row with the padding an uncompressed row has
// (which common writers fill), is damaged data; a stream cut before its
// end code, with rows not yet ended, is cut short.
std::string check_bmp(const unsigned char *data, size_t size);

// Decodes bytes that check_bmp passed into a bitmap of the current depth,
// palette colours exact. In a bit-field file with an alpha mask a pixel of
// alpha 0 becomes the mask colour, unless every alpha is 0 (unused); the
// fourth byte of a plain 32-bit pixel is ignored. Pixels an RLE stream
// never sets are palette entry 0. nullptr on failure (an index past the
// palette, no memory), with the reason in `why`.
BITMAP *decode_bmp(const unsigned char *data, size_t size, std::string *why);
