// PNG pictures: the header check and a libpng decoder that reads every
// colour type and bit depth into 8-bit RGBA, stops inflating at the
// picture's last row, and puts the result through the colour key.
// State: none.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <string>

// Why the bytes are no PNG we read (see image_header_fault), or "".
// Besides the chunk chain it refuses a palette longer than the bit depth
// allows and any tRNS chunk libpng would drop or bend: damaged, out of
// place, longer than the palette, or holding a value out of range.
std::string check_png(const unsigned char *data, size_t size);

// Decodes bytes that check_png passed into a bitmap of the current depth:
// a pixel whose alpha is 0 becomes the mask colour, any other alpha is
// drawn opaque, and a picture with no non-zero alpha at all is drawn as
// if it had no alpha. 16-bit samples are rounded to 8 bits, their alpha
// judged before that (1 of 65535 is opaque). nullptr on failure, which
// includes a palette index past the palette and a wrong CRC on any chunk
// the picture's data came from; the reason is left in `why`. When
// `consumed` is given it gets how many bytes were handed to libpng:
// reading ends with the picture's last row, whatever follows it in the
// file, and only the CRC of the chunk holding that row is checked past it.
BITMAP *decode_png(const unsigned char *data, size_t size, std::string *why, size_t *consumed = nullptr);
