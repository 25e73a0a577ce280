// Shared body of the image fuzz targets: the input is written to a private
// file and loaded through the checked loader and the real decoder, as the
// program loads its pictures.
#pragma once

#include <allegro.h>
#include <jpgalleg.h>
#include <loadpng.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "images/image_file.h"

// The input's file: memory-backed and per process, so parallel jobs never
// share one. A plain array: it must outlive the exit handler that removes it.
inline char image_target_path[64];

inline void remove_image_target_file() { unlink(image_target_path); }

// Starts the library on the null system driver with the readers the
// program registers at start-up, and names the input's file. Returns 0.
inline int start_image_target(const char *extension)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        abort();
    set_color_depth(32);
    register_png_file_type();
    jpgalleg_init();
    // A refused picture leaves a line on stderr; millions of them would
    // slow the run and swamp its log. Sanitizer reports write to the
    // descriptor itself and still get through.
    stderr = fopen("/dev/null", "w");
    if (!stderr)
        abort();
    snprintf(image_target_path, sizeof image_target_path, "/dev/shm/fuzz_image_%d%s", int(getpid()), extension);
    atexit(remove_image_target_file);
    return 0;
}

// Loads `size` bytes of `data` as a `format` file.
inline int load_image_bytes(const uint8_t *data, size_t size, ImageFormat format)
{
    FILE *file = fopen(image_target_path, "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0)
        abort();
    BITMAP *image = load_checked_image(image_target_path, format);
    if (image) {
        // An accepted file decodes to a picture within the checked limits.
        if (image->w < 1 || image->h < 1 || image->w > MAX_IMAGE_SIDE || image->h > MAX_IMAGE_SIDE ||
            bitmap_color_depth(image) != 32)
            abort();
        destroy_bitmap(image);
    }
    return 0;
}
