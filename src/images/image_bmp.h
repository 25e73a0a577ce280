// BMP pictures: the header check and the library's own reader behind it.
// Only the plain uncompressed 24- and 32-bit bottom-up variant with the
// 40-byte header is taken. State: none.
#pragma once

#include <allegro.h>

#include <cstddef>

// Why the bytes are no BMP we read (see image_header_fault), or nullptr.
const char *check_bmp(const unsigned char *data, size_t size);

// Decodes bytes that check_bmp passed, in the current colour depth; the
// fourth byte of a 32-bit pixel is unused by this variant and ignored.
// nullptr on failure.
BITMAP *decode_bmp(const unsigned char *data, size_t size);
