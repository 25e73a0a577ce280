// PNG header check and decoder.
#include "images/image_png.h"

#include <png.h>   // PNG decoder
#include <zlib.h>  // crc32, for the chunks checked here rather than by libpng

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "images/image_bytes.h"  // be16, be32, side_ok

namespace {

constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t PNG_IHDR_LENGTH = 13;
constexpr uint32_t PNG_MAX_CHUNK = 0x7FFFFFFF;
constexpr size_t PNG_CHUNK_FRAME = 12;  // length, type, CRC
constexpr unsigned PNG_GREY = 0;
constexpr unsigned PNG_RGB = 2;
constexpr unsigned PNG_PALETTE = 3;
constexpr int RGBA = 4;            // bytes a pixel in the decoded picture
constexpr int RGBA_16 = 8;         // bytes a pixel in a 16-bit row from libpng
constexpr int PALETTE_SIZE = 256;  // entries a palette can have at most
// Bytes handed to libpng at a time. Even all zeros inflate at most about a
// thousandfold, so what is read past the last row stays small.
constexpr size_t PNG_FEED_BYTES = 4096;

// What a row from libpng holds, each pixel at its own column.
enum class RowLayout {
    INDEX,   // a palette index a byte
    RGBA8,   // 8-bit RGBA
    RGBA16,  // 16-bit big-endian RGBA: transparency is judged before reduction
};

// Where the progressive reader puts the picture. Lives on decode_png's
// stack; libpng's callbacks reach it through the progressive pointer.
struct PngPicture {
    unsigned char *pixels;  // width x height RGBA rows; calloc'd in the header callback, freed by decode_png
    int width;              // pixels, set by the header callback
    int height;             // pixels, set by the header callback
    bool interlaced;        // Adam7, set by the header callback
    int last_pass;          // 0, or 6 for an interlaced file
    RowLayout layout;       // set by the header callback
    unsigned char palette[PALETTE_SIZE][RGBA];  // RGBA of each entry, tRNS as alpha; INDEX only
    int palette_entries;    // entries the file's palette has; an index at or past it refuses the file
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

// Whether the chunk at `chunk` (its length field), whose frame the caller
// has bounded, matches its CRC.
bool png_crc_ok(const unsigned char *chunk)
{
    const uint32_t length = be32(chunk);
    const uLong crc = crc32(crc32(0, nullptr, 0), chunk + 4, uInt(length) + 4);
    return crc == be32(chunk + 8 + length);
}

// What is wrong with a tRNS chunk of `length` bytes at `body`, given the
// header and the palette seen before it, or nullptr. libpng would drop
// such a chunk and draw its see-through pixels opaque, or mask its values
// to the bit depth and make some other colour see-through.
const char *png_transparency_fault(const unsigned char *body, uint32_t length, unsigned colour_type, unsigned depth,
                                   uint32_t palette_entries)
{
    const unsigned sample_max = (1u << depth) - 1;
    switch (colour_type) {
    case PNG_GREY:
        return length == 2 && be16(body) <= sample_max ? nullptr : "invalid PNG transparency";
    case PNG_RGB:
        if (length != 6)
            return "invalid PNG transparency";
        for (int c = 0; c < 3; c++)
            if (be16(body + 2 * c) > sample_max)
                return "invalid PNG transparency";
        return nullptr;
    case PNG_PALETTE:
        if (palette_entries == 0)
            return "PNG transparency before its palette";
        return length >= 1 && length <= palette_entries ? nullptr : "PNG transparency longer than its palette";
    default:
        return "PNG transparency in a picture with alpha";
    }
}

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Trouble in ancillary chunks (check_png has judged the ones the picture
// depends on), and data past the picture's rows: libpng drops it and goes on.
void png_ignore(png_structp, png_const_charp) {}

// Palette files come as one index a byte, looked up here so that an index
// past the palette refuses the file (libpng draws it black). Every other
// colour type becomes RGBA at its own depth, with tRNS as alpha and opaque
// filler where the file has none.
void png_header_ready(png_structp png, png_infop info)
{
    PngPicture *picture = static_cast<PngPicture *>(png_get_progressive_ptr(png));
    picture->width = int(png_get_image_width(png, info));
    picture->height = int(png_get_image_height(png, info));
    if (!side_ok(picture->width) || !side_ok(picture->height))
        png_error(png, "size out of range");
    const int depth = png_get_bit_depth(png, info);
    int pixel_bytes = RGBA;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colours = nullptr;
        int entries = 0;
        png_bytep alphas = nullptr;
        int alpha_entries = 0;
        if (!png_get_PLTE(png, info, &colours, &entries) || entries < 1 || entries > PALETTE_SIZE)
            png_error(png, "no palette");
        if (!png_get_tRNS(png, info, &alphas, &alpha_entries, nullptr))
            alpha_entries = 0;
        for (int i = 0; i < entries; i++) {
            unsigned char *entry = picture->palette[i];
            entry[0] = colours[i].red;
            entry[1] = colours[i].green;
            entry[2] = colours[i].blue;
            entry[3] = i < alpha_entries ? alphas[i] : 0xFF;
        }
        picture->palette_entries = entries;
        picture->layout = RowLayout::INDEX;
        png_set_packing(png);
        pixel_bytes = 1;
    } else {
        picture->layout = depth == 16 ? RowLayout::RGBA16 : RowLayout::RGBA8;
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
        pixel_bytes = depth == 16 ? RGBA_16 : RGBA;
    }
    picture->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    picture->last_pass = png_set_interlace_handling(png) - 1;
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(picture->width) * size_t(pixel_bytes))
        png_error(png, "unexpected row layout");
    // Zeroed, though every pixel belongs to one pass that writes it.
    picture->pixels = static_cast<unsigned char *>(calloc(size_t(picture->height), size_t(picture->width) * RGBA));
    if (!picture->pixels)
        png_error(png, "out of memory");
}

// A 16-bit sample rounded to 8 bits, as libpng's png_set_scale_16 does:
// 0xFF00 is 254, not 255, so a colour near the key stays a colour.
unsigned char scaled_16(const unsigned char *sample)
{
    return static_cast<unsigned char>((be16(sample) * 255u + 32767u) / 65535u);
}

// Puts the pixels of `row` that belong to `pass` (every pixel when the
// file is not interlaced) into the picture's row `y`.
void put_row(png_structp png, PngPicture *picture, const unsigned char *row, png_uint_32 y, int pass)
{
    const int first = picture->interlaced ? PNG_PASS_START_COL(pass) : 0;
    const int step = picture->interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
    unsigned char *out = picture->pixels + size_t(y) * size_t(picture->width) * RGBA;
    for (int x = first; x < picture->width; x += step) {
        unsigned char *pixel = out + size_t(x) * RGBA;
        switch (picture->layout) {
        case RowLayout::INDEX:
            if (row[x] >= picture->palette_entries)
                png_error(png, "palette index past the palette");
            memcpy(pixel, picture->palette[row[x]], RGBA);
            break;
        case RowLayout::RGBA8:
            memcpy(pixel, row + size_t(x) * RGBA, RGBA);
            break;
        case RowLayout::RGBA16: {
            const unsigned char *sample = row + size_t(x) * RGBA_16;
            for (int c = 0; c < 3; c++)
                pixel[c] = scaled_16(sample + 2 * c);
            // Any alpha but 0 is drawn opaque, even 1 of 65535.
            pixel[3] = be16(sample + 6) != 0 ? 0xFF : 0;
            break;
        }
        }
    }
}

// libpng calls once for every row in every pass, down to the last row of
// the last pass; an interlaced pass also hands over copies of its rows for
// the rows below them, which are not its own.
void png_row_ready(png_structp png, png_bytep row, png_uint_32 y, int pass)
{
    PngPicture *picture = static_cast<PngPicture *>(png_get_progressive_ptr(png));
    if (y >= png_uint_32(picture->height))
        return;
    if (row && (!picture->interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass)))
        put_row(png, picture, row, y, pass);
    if (pass == picture->last_pass && y == png_uint_32(picture->height) - 1)
        picture->complete = true;
}

// Feeds the bytes to the progressive reader, never past the end of a
// chunk in one piece, until the picture is complete: whatever the file
// holds after the chunk with the last row, be it megabytes of compressed
// zeros, is never inflated. That chunk is then checked against its CRC
// here, as libpng would only check it at its end. False when libpng stops
// on damage, the file ends before the picture does or that chunk is
// damaged.
bool read_png_rows(png_structp png, png_infop info, const unsigned char *data, size_t size, PngPicture *picture,
                   size_t *fed)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_progressive_read_fn(png, picture, png_header_ready, png_row_ready, nullptr);
    size_t chunk = 0, chunk_end = std::min(size, sizeof PNG_SIGNATURE);
    while (*fed < size && !picture->complete) {
        if (*fed == chunk_end) {
            chunk = chunk_end;
            chunk_end = size - chunk < PNG_CHUNK_FRAME ? size
                                                       : chunk + std::min<size_t>(PNG_CHUNK_FRAME + be32(data + chunk),
                                                                                  size - chunk);
        }
        size_t piece = std::min(PNG_FEED_BYTES, chunk_end - *fed);
        *fed += piece;
        png_process_data(png, info, const_cast<png_bytep>(data + *fed - piece), piece);
    }
    return picture->complete && chunk_end - chunk >= PNG_CHUNK_FRAME &&
           chunk_end - chunk == PNG_CHUNK_FRAME + be32(data + chunk) && png_crc_ok(data + chunk);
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
// image data up to IEND: a cut file never reaches the decoder. The palette
// and tRNS are judged here too, where libpng would let their faults pass.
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
    const unsigned depth = ihdr[16], colour_type = ihdr[17];
    if (!png_depth_ok(colour_type, depth))
        return "invalid PNG bit depth or colour type";
    if (ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        return "invalid PNG compression, filter or interlace method";

    bool image_data = false, transparency = false;
    uint32_t palette_entries = 0;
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
        if (memcmp(type, "PLTE", 4) == 0) {
            palette_entries = length / 3;
            if (colour_type == PNG_PALETTE && palette_entries > 1u << depth)
                return "PNG palette longer than its bit depth allows";
        }
        if (memcmp(type, "tRNS", 4) == 0) {
            // An ancillary chunk, but the picture is not the same without it.
            if (!png_crc_ok(data + pos))
                return "PNG transparency damaged";
            if (image_data || transparency)
                return "PNG transparency out of place";
            if (const char *fault = png_transparency_fault(type + 4, length, colour_type, depth, palette_entries))
                return fault;
            transparency = true;
        }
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
    PngPicture picture = {};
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
