// JPEG pictures: the header check and a libjpeg-turbo decoder behind it.
// Baseline and progressive 8-bit files with one or three components.
// State: none.
#pragma once

#include <allegro.h>

#include <cstddef>

// Why the bytes are no JPEG we read (see image_header_fault), or nullptr.
const char *check_jpeg(const unsigned char *data, size_t size);

// Decodes bytes that check_jpeg passed into a bitmap of the current depth.
// nullptr on failure.
BITMAP *decode_jpeg(const unsigned char *data, size_t size);
