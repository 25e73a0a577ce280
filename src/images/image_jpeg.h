// JPEG pictures: the header check and a libjpeg-turbo decoder behind it.
// Every frame libjpeg-turbo decodes (baseline, extended, progressive,
// arithmetic) with 8-bit samples; grey, YCbCr, RGB, CMYK or YCCK.
// State: none.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <string>

// Why the bytes are no JPEG we read (see image_header_fault), or "".
std::string check_jpeg(const unsigned char *data, size_t size);

// Decodes bytes that check_jpeg passed into a bitmap of the current depth;
// CMYK becomes RGB as red = (255 - cyan) * (255 - black) / 255 and so on,
// with the inks inverted first where an Adobe marker says the file holds
// them so. nullptr on failure, with the reason in `why`.
BITMAP *decode_jpeg(const unsigned char *data, size_t size, std::string *why);
