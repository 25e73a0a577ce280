// PNG header check and decoder.
#include "app/image_png.h"

#include <png.h>  // PNG decoder

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/image_bytes.h"  // be32, side_ok

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t PNG_IHDR_LENGTH = 13;
constexpr uint32_t PNG_MAX_CHUNK = 0x7FFFFFFF;
constexpr size_t PNG_CHUNK_FRAME = 12;  // length, type, CRC
constexpr int RGBA = 4;                 // bytes a pixel once libpng has expanded it
// Bytes handed to libpng at a time. Even all zeros inflate at most about a
// thousandfold, so what is read past the last row stays small.
constexpr size_t PNG_FEED_BYTES = 4096;

// Where the progressive reader puts the picture. Lives on decode_png's
// stack; libpng's callbacks reach it through the progressive pointer.
struct PngPicture {
    unsigned char *pixels;  // width x height RGBA rows; malloc'd in the header callback, freed by decode_png
    int width;              // pixels, set by the header callback
    int height;             // pixels, set by the header callback
    int last_pass;          // 0, or 6 for an interlaced file
    bool complete;          // set when the last row of the last pass has come
};

// Valid PNG bit depths per colour type, as bit sets (bit n: depth n).
bool png_depth_ok(unsigned colour_type, unsigned depth)
{
    static const uint32_t depths[7] = {
        1u << 1 | 1u << 2 | 1u << 4 | 1u << 8 | 1u << 16,  // 0 grey
        0,
        1u << 8 | 1u << 16,                     // 2 RGB
        1u << 1 | 1u << 2 | 1u << 4 | 1u << 8,  // 3 palette
        1u << 8 | 1u << 16,                     // 4 grey + alpha
        0,
        1u << 8 | 1u << 16,  // 6 RGBA
    };
    return colour_type < 7 && depth < 32 && (depths[colour_type] >> depth & 1);
}

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Trouble in ancillary chunks, and data past the picture's rows: libpng
// drops it and goes on.
void png_ignore(png_structp, png_const_charp) {}

// Every colour type and depth becomes 8-bit RGBA, with tRNS as alpha and
// 255 where the file has none; the rows get their storage.
void png_header_ready(png_structp png, png_infop info)
{
    PngPicture *picture = static_cast<PngPicture *>(png_get_progressive_ptr(png));
    picture->width = int(png_get_image_width(png, info));
    picture->height = int(png_get_image_height(png, info));
    if (!side_ok(picture->width) || !side_ok(picture->height))
        png_error(png, "size out of range");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    picture->last_pass = png_set_interlace_handling(png) - 1;
    png_read_update_info(png, info);
    size_t stride = size_t(picture->width) * RGBA;
    if (png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected row layout");
    // Zeroed: an interlaced file's early passes combine into what is there.
    picture->pixels = static_cast<unsigned char *>(calloc(size_t(picture->height), stride));
    if (!picture->pixels)
        png_error(png, "out of memory");
}

void png_row_ready(png_structp png, png_bytep row, png_uint_32 y, int pass)
{
    PngPicture *picture = static_cast<PngPicture *>(png_get_progressive_ptr(png));
    if (y >= png_uint_32(picture->height))
        return;
    // libpng calls once for every row in every pass, with no data for the
    // rows a pass skips, down to the last row of the last pass.
    if (row)
        png_progressive_combine_row(png, picture->pixels + size_t(y) * size_t(picture->width) * RGBA, row);
    if (pass == picture->last_pass && y == png_uint_32(picture->height) - 1)
        picture->complete = true;
}

// Feeds the bytes to the progressive reader until the picture is
// complete: whatever the file holds after the last row, be it megabytes
// of compressed zeros, is never inflated. False when libpng stops on
// damage first or the file ends before the picture does.
bool read_png_rows(png_structp png, png_infop info, const unsigned char *data, size_t size, PngPicture *picture,
                   size_t *fed)
{
    if (setjmp(png_jmpbuf(png)))
        return picture->complete;
    png_set_progressive_read_fn(png, picture, png_header_ready, png_row_ready, nullptr);
    while (*fed < size && !picture->complete) {
        size_t piece = std::min(PNG_FEED_BYTES, size - *fed);
        *fed += piece;
        png_process_data(png, info, const_cast<png_bytep>(data + *fed - piece), piece);
    }
    return picture->complete;
}

// Pixels whose alpha is 0 were meant to be see-through: they take the mask
// colour. Partial alpha is drawn opaque, the mask being all or nothing. A
// picture without one non-zero alpha has an unused alpha channel (the
// library's save_png writes 32-bit bitmaps so) and keeps its colours.
void put_keyed_pixels(BITMAP *image, const unsigned char *pixels)
{
    const size_t count = size_t(image->w) * size_t(image->h);
    bool alpha_used = false;
    for (size_t i = 0; i < count && !alpha_used; i++)
        alpha_used = pixels[i * RGBA + 3] != 0;
    const int mask = makecol(255, 0, 255);
    for (int y = 0; y < image->h; y++)
        for (int x = 0; x < image->w; x++, pixels += RGBA)
            putpixel(image, x, y, alpha_used && pixels[3] == 0 ? mask : makecol(pixels[0], pixels[1], pixels[2]));
}

}  // namespace

// Signature, IHDR first and sound, then an intact chain of chunks with
// image data up to IEND: a cut file never reaches the decoder.
const char *check_png(const unsigned char *data, size_t size)
{
    if (size < sizeof PNG_SIGNATURE + PNG_CHUNK_FRAME + PNG_IHDR_LENGTH)
        return "too short for a PNG header";
    for (size_t i = 0; i < sizeof PNG_SIGNATURE; i++)
        if (data[i] != PNG_SIGNATURE[i])
            return "not a PNG file";
    const unsigned char *ihdr = data + sizeof PNG_SIGNATURE;
    if (be32(ihdr) != PNG_IHDR_LENGTH || memcmp(ihdr + 4, "IHDR", 4) != 0)
        return "PNG does not start with its header chunk";
    if (!side_ok(be32(ihdr + 8)) || !side_ok(be32(ihdr + 12)))
        return "PNG size out of range";
    if (!png_depth_ok(ihdr[17], ihdr[16]))
        return "invalid PNG bit depth or colour type";
    if (ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        return "invalid PNG compression, filter or interlace method";

    bool image_data = false;
    size_t pos = sizeof PNG_SIGNATURE;
    while (true) {
        if (size - pos < PNG_CHUNK_FRAME)
            return "PNG truncated";
        uint32_t length = be32(data + pos);
        if (length > PNG_MAX_CHUNK || length > size - pos - PNG_CHUNK_FRAME)
            return "PNG truncated";
        const unsigned char *type = data + pos + 4;
        if (memcmp(type, "IDAT", 4) == 0)
            image_data = true;
        pos += PNG_CHUNK_FRAME + length;
        if (memcmp(type, "IEND", 4) == 0)
            return image_data ? nullptr : "PNG has no image data";
    }
}

// libpng in place of the PNG add-on, which leaks its bitmap whenever
// libpng stops on damaged data; its progressive reader, because the
// ordinary one inflates the rest of the stream after the last row.
BITMAP *decode_png(const unsigned char *data, size_t size, size_t *consumed)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngPicture picture = {nullptr, 0, 0, 0, false};
    size_t fed = 0;
    bool ok = info && read_png_rows(png, info, data, size, &picture, &fed);
    png_destroy_read_struct(&png, &info, nullptr);
    if (consumed)
        *consumed = fed;
    BITMAP *image = ok ? create_bitmap(picture.width, picture.height) : nullptr;
    if (image)
        put_keyed_pixels(image, picture.pixels);
    free(picture.pixels);
    return image;
}
